import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient, type Json } from "../../api";
import { fakeCloud, json } from "../../testing/cloud";
import { navigation } from "../../nav";
import { HomePage } from "./HomePage";

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const send = {
  id: "n-send",
  type: "approval",
  kind: "send",
  project: "客户",
  projectId: "p1",
  title: "回复王总",
  draft: { to: "王总", subject: "报价单", body: "您好，报价见附件" },
  at: Date.now() / 1000 - 120,
};
const tool = { id: "n-tool", type: "approval", kind: "tool", projectId: "p1", title: "跑一下测试", at: 1 };

function cloud(waiting: Json[], extra: Record<string, () => Response> = {}) {
  return fakeCloud({
    "GET /space/todo": () => json({ waiting, running: [], counts: { waiting: waiting.length, running: 0 } }),
    "GET /space/away": () => json({ done: 0, since: 0, until: 1, items: [] }),
    "GET /space/today": () => json({}),
    "GET /space/profile": () => json({ displayName: "小王", onboarded: true }),
    "GET /space/tovix": () => json({ name: "Tovix", status: "idle", wechatBound: true }),
    "GET /space/projects": () => json({ items: [] }),
    "GET /space/schedules/all": () => json({ items: [] }),
    "GET /space/suggestions": () => json({ items: [] }),
    "GET /space/defaults": () => json({ defaults: {} }),
    ...extra,
  });
}

function show() {
  render(
    <QueryClientProvider client={queryClient}>
      <HomePage />
    </QueryClientProvider>,
  );
  return screen.getByRole("complementary", { name: "先签个字" });
}

const approvals = (c: ReturnType<typeof fakeCloud>) =>
  c.calls.filter((x) => x.method === "POST" && x.path.startsWith("/space/needs/"));

describe("requests to sign", () => {
  it("approves a plain request from its card at once", async () => {
    const c = cloud([tool]);
    c.on("POST /space/needs/n-tool/approve", () => json({ ok: true }));
    const side = show();
    fireEvent.click(await within(side).findByRole("button", { name: "批准" }));
    await vi.waitFor(() => expect(approvals(c)).toHaveLength(1));
    expect(approvals(c)[0]).toMatchObject({ path: "/space/needs/n-tool/approve", body: { note: "", via: "app" } });
  });

  it("sends a draft only from the full card, held five seconds; taking it back posts nothing", async () => {
    const c = cloud([send]);
    c.on("POST /space/needs/n-send/approve", () => json({ ok: true }));
    const side = show();
    const card = await within(side).findByRole("article", { name: "要对外发送：报价单" });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    expect(within(card).queryByRole("button", { name: "批准并发送" })).toBeNull();
    fireEvent.click(within(card).getByRole("button", { name: "看全文再批" }));
    const dialog = screen.getByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "批准并发送" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "关上" }));
    expect(card.textContent).toContain("已批准，5 秒后交给 Tovix");
    fireEvent.click(within(card).getByRole("button", { name: "撤回刚才的批准" }));
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(approvals(c)).toEqual([]);
    expect(within(card).getByRole("button", { name: "看全文再批" })).toBeTruthy();
  });

  it("shows four cards and points to the board for the rest", async () => {
    const many = Array.from({ length: 6 }, (_, i) => ({ ...tool, id: `n${i}`, title: `第 ${i} 件` }));
    cloud(many);
    const side = show();
    expect(await within(side).findByRole("button", { name: "还有 2 件，在总看板" })).toBeTruthy();
    expect(within(side).getAllByRole("article")).toHaveLength(4);
    fireEvent.click(within(side).getByRole("button", { name: "等你 6 ›" }));
    expect(navigation.getState().rail).toBe("board");
  });

  it("says so when nothing waits", async () => {
    cloud([]);
    const side = show();
    expect(await within(side).findByText("没有等你的事")).toBeTruthy();
  });
});

describe("the away summary", () => {
  it("says what was done while away, and asks once when the summary cannot be read", async () => {
    const c = cloud([tool], { "GET /space/away": () => json({ done: 3, since: 0, until: 7200, items: [] }) });
    show();
    expect(await screen.findByText("你不在的这 2 小时，办完了 3 件事，还有 1 件等你拍板。")).toBeTruthy();
    expect(c.called("GET /space/away")[0].query.get("since")).toMatch(/^\d+$/);
    cleanup();
    queryClient.clear();

    const failing = cloud([], { "GET /space/away": () => json({ detail: "坏了" }, 500) });
    show();
    expect(await screen.findByText("今天想让它办点什么？")).toBeTruthy();
    await new Promise((r) => setTimeout(r, 1500));
    expect(failing.called("GET /space/away")).toHaveLength(1);
  });

  it("reads the stored period once, never a guessed one first", async () => {
    const since = Math.floor(Date.now() / 1000) - 3 * 3600;
    localStorage.setItem("tovix.awaySince", String(since));
    const c = cloud([]);
    show();
    expect(await screen.findByText("你不在的时候一切安静。今天想让它办点什么？")).toBeTruthy();
    expect(c.called("GET /space/away").map((call) => call.query.get("since"))).toEqual([String(since)]);
  });
});

describe("starting a chat", () => {
  it("opens an empty chat from the assistant card by Enter", async () => {
    const c = cloud([]);
    c.on("POST /space/chats", () => json({ id: "p9", projectId: "p9" }));
    show();
    const tovix = screen.getByRole("button", { name: "和 Tovix 聊聊" });
    fireEvent.keyDown(tovix, { key: "Enter" });
    await vi.waitFor(() => expect(navigation.getState().projectId).toBe("p9"));
    expect(c.called("POST /space/chats")[0].body).toEqual({ with: "tovix" });
  });
});
