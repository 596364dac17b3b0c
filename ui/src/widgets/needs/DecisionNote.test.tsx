import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient, type Need } from "../../api";
import { fakeCloud, json } from "../../testing/cloud";
import { DecisionNote } from "./DecisionNote";

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.unstubAllGlobals();
});

function show(need: Need) {
  render(
    <QueryClientProvider client={queryClient}>
      <DecisionNote need={need} />
    </QueryClientProvider>,
  );
}

describe("the note of a decided need", () => {
  it("opens to the body, command, amount, answers and when it was opened", () => {
    fakeCloud();
    show({
      id: "q1",
      type: "question",
      status: "expired",
      reason: "replaced",
      title: "去哪家",
      command: "book --cheap",
      amountCents: 1250,
      openedAt: 1_700_000_000,
      answers: [
        { question: "几点", answer: "九点" },
        { question: "几个人", answer: "" },
      ],
    });
    const line = screen.getByRole("button", { name: /去哪家/ });
    expect(line.textContent).toContain("已作废");
    expect(screen.queryByText("book --cheap")).toBeNull();
    fireEvent.click(line);
    for (const t of ["book --cheap", "涉及金额 ¥12.50", "几点 → 九点", "几个人 → 没答", "问于"])
      expect(screen.getByText(t, { exact: false })).toBeTruthy();
  });

  it("lets the assistant ask again once, and says so", async () => {
    const cloud = fakeCloud({ "POST /space/needs/d1/reask": () => json({ ok: true }) });
    show({ id: "d1", type: "approval", title: "发周报", canReask: true });
    fireEvent.click(screen.getByRole("button", { name: "让它重新问：发周报" }));
    await screen.findByText("已经让它重新问了");
    expect(screen.queryByRole("button", { name: /让它重新问/ })).toBeNull();
    expect(cloud.called("POST /space/needs/d1/reask")).toHaveLength(1);
  });

  it("offers no re-ask when the cloud does not allow it or it was re-asked already", () => {
    fakeCloud();
    show({ id: "d2", type: "approval", title: "a", canReask: false });
    show({ id: "d3", type: "approval", title: "b", canReask: true, reasked: true });
    expect(screen.queryByRole("button", { name: /让它重新问/ })).toBeNull();
    expect(screen.getAllByText("已经让它重新问了")).toHaveLength(1);
  });
});
