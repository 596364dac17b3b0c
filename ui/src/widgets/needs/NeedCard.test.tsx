import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient, type Need } from "../../api";
import { fakeCloud, json } from "../../testing/cloud";
import { NeedCard, type NeedCardProps } from "./NeedCard";
import { foldedText } from "./fold";
import { focusedNeed, setFocusedNeed } from "../../lib/nextWaiting";

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

let serial = 0;
function need(fields: Partial<Need>): Need {
  serial += 1;
  return { id: `n${serial}`, type: "approval", kind: "tool", title: "跑一下测试", ...fields };
}

function cloud(policy?: string) {
  return fakeCloud({
    "GET /space/defaults": () => json({ defaults: policy ? { policy } : {} }),
  });
}

// Decisions are posted to /space/needs/<id>/<action>; the table keys the whole path.
function decisions(c: ReturnType<typeof fakeCloud>) {
  return c.calls.filter((x) => x.method === "POST" && x.path.startsWith("/space/needs/"));
}

function show(n: Need, props: Partial<NeedCardProps> = {}) {
  render(
    <QueryClientProvider client={queryClient}>
      <NeedCard need={n} {...props} />
    </QueryClientProvider>,
  );
  return screen.getByRole("region", { name: "等你批准" });
}

const ok = () => json({ ok: true });
function answering(c: ReturnType<typeof fakeCloud>, n: Need, reply = ok) {
  for (const a of ["approve", "reject"]) c.on(`POST /space/needs/${n.id}/${a}`, reply);
}

describe("folding a long draft body", () => {
  it("keeps six lines or 240 characters", () => {
    const seven = ["1", "2", "3", "4", "5", "6", "7"].join("\n");
    const cases: [string, string | null][] = [
      [seven, "1\n2\n3\n4\n5\n6"],
      ["一".repeat(241), `${"一".repeat(240)}…`],
      [seven.slice(0, -2), null],
      ["一".repeat(240), null],
    ];
    for (const [body, folded] of cases) expect(foldedText(body)).toBe(folded);
  });

  it("opens and closes the whole text on the card", () => {
    cloud();
    const card = show(need({ kind: "send", draft: { to: "a@b.cn", subject: "周报", body: "1\n2\n3\n4\n5\n6\n7" } }));
    expect(card.textContent).not.toContain("7");
    fireEvent.click(within(card).getByRole("button", { name: "展开全文" }));
    expect(card.textContent).toContain("7");
    fireEvent.click(within(card).getByRole("button", { name: "收起" }));
    expect(card.textContent).not.toContain("7");
  });
});

describe("what the card says", () => {
  it("names the need, its caption, amount and what approval lets through", () => {
    cloud();
    const cases: [Partial<Need>, string[], string[]][] = [
      [
        { kind: "send", draft: { to: "王总", cc: "李四", subject: "报价", body: "您好" } },
        ["要对外发送", "批准后原样发出", "报价", "发给 王总，抄送 李四", "您好", "批准并发送"],
        ["只管这一趟"],
      ],
      [
        { kind: "spend", amountCents: 1250, scope: ["order"] },
        ["要花钱", "只管这一趟", "涉及金额 ¥12.50", "下这一单"],
        [],
      ],
      [{ kind: "spend", amountCents: 1200, lasts: "今天都行" }, ["涉及金额 ¥12", "今天都行"], ["¥12.00"]],
      [
        { scope: ["hand_pc__screen_click"], summary: "点一下确定" },
        ["要操作电脑", "批准后放行", "点一下确定"],
        ["hand_pc__screen_click"],
      ],
    ];
    for (const [fields, shown, absent] of cases) {
      const card = show(need(fields));
      for (const t of shown) expect(card.textContent).toContain(t);
      for (const t of absent) expect(card.textContent).not.toContain(t);
      cleanup();
    }
  });
});

describe("approving", () => {
  it("holds a send on the main window: 撤回 within 5 s posts nothing, else one post after 5 s", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const c = cloud();
    const kept = need({ kind: "send", draft: { to: "a", subject: "周报", body: "x" } });
    const sent = need({ kind: "spend", title: "买票" });
    answering(c, kept);
    answering(c, sent);

    let card = show(kept, { surface: "main" });
    fireEvent.click(within(card).getByRole("button", { name: "批准并发送" }));
    expect(card.textContent).toContain("已批准，5 秒后发出");
    const takeBack = within(card).getByRole("button", { name: "撤回批准：周报" });
    expect(document.activeElement).toBe(takeBack);
    fireEvent.click(takeBack);
    expect(document.activeElement).toBe(within(card).getByRole("button", { name: "批准并发送" }));
    await vi.advanceTimersByTimeAsync(6000);
    expect(decisions(c)).toEqual([]);
    cleanup();

    card = show(sent, { surface: "main" });
    fireEvent.click(within(card).getByRole("button", { name: "批准" }));
    await vi.advanceTimersByTimeAsync(4900);
    expect(decisions(c)).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    await vi.waitFor(() => expect(decisions(c).map((x) => [x.path, x.body])).toHaveLength(1));
    expect(decisions(c)[0]).toMatchObject({ path: `/space/needs/${sent.id}/approve`, body: { note: "", via: "app" } });
  });

  it("posts at once on the tray, for a plain tool request, and when the page is left", async () => {
    const c = cloud();
    const tray = need({ kind: "send", draft: { to: "a", subject: "s", body: "b" } });
    const tool = need({});
    const left = need({ kind: "spend" });
    for (const n of [tray, tool, left]) answering(c, n);
    const cases: [Need, NeedCardProps["surface"], () => void][] = [
      [tray, "tray", () => {}],
      [tool, "main", () => {}],
      [left, "main", () => window.dispatchEvent(new Event("pagehide"))],
    ];
    for (const [n, surface, after] of cases) {
      const card = show(n, { surface });
      fireEvent.click(within(card).getByRole("button", { name: /^批准/ }));
      act(after);
      await vi.waitFor(() => expect(decisions(c).map((x) => x.path)).toContain(`/space/needs/${n.id}/approve`));
      cleanup();
    }
    expect(decisions(c)).toHaveLength(3);
  });

  it("takes Ctrl+Enter inside the card only, once, and not for an organisation draft", async () => {
    const c = cloud();
    const n = need({});
    const org = need({ kind: "send", org: { digest: "d1" } });
    answering(c, n);
    answering(c, org);
    render(
      <QueryClientProvider client={queryClient}>
        <button type="button">外面</button>
        <NeedCard need={n} surface="main" />
        <NeedCard need={org} surface="main" />
      </QueryClientProvider>,
    );
    const [card, orgCard] = screen.getAllByRole("region", { name: "等你批准" });
    fireEvent.keyDown(screen.getByRole("button", { name: "外面" }), { key: "Enter", ctrlKey: true });
    fireEvent.keyDown(within(card).getByRole("button", { name: "拒绝" }), {
      key: "Enter",
      ctrlKey: true,
      repeat: true,
    });
    expect(within(orgCard).queryByRole("button", { name: /^批准/ })).toBeNull();
    fireEvent.keyDown(orgCard, { key: "Enter", ctrlKey: true });
    await new Promise((r) => setTimeout(r, 20));
    expect(decisions(c)).toEqual([]);
    fireEvent.keyDown(within(card).getByRole("button", { name: "拒绝" }), { key: "Enter", ctrlKey: true });
    await vi.waitFor(() => expect(decisions(c).map((x) => x.path)).toEqual([`/space/needs/${n.id}/approve`]));
  });

  it("moves next-item navigation on to the next waiting need once decided here", async () => {
    const c = cloud();
    const here = need({});
    const other = need({});
    const elsewhere = need({});
    answering(c, here);
    answering(c, elsewhere);
    queryClient.setQueryData(["todo"], { waiting: [here, other] });
    setFocusedNeed(here.id);
    render(
      <QueryClientProvider client={queryClient}>
        <NeedCard need={here} surface="main" />
        <NeedCard need={other} surface="main" />
        <NeedCard need={elsewhere} surface="main" />
      </QueryClientProvider>,
    );
    const [first, second, third] = screen.getAllByRole("region", { name: "等你批准" });
    // A decision on a card the navigation does not stand at leaves it where it is.
    fireEvent.click(within(third).getByRole("button", { name: "批准" }));
    await vi.waitFor(() => expect(decisions(c)).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(focusedNeed()).toBe(here.id);
    fireEvent.click(within(first).getByRole("button", { name: "批准" }));
    await vi.waitFor(() => expect(focusedNeed()).toBe(other.id));
    expect(second.contains(document.activeElement)).toBe(true);
    setFocusedNeed(null);
  });

  it("shows a failure under the actions and gives the buttons back", async () => {
    const c = cloud();
    const n = need({});
    answering(c, n, () => json({ detail: "这件事已经处理过了" }, 404));
    const card = show(n, { surface: "main" });
    fireEvent.click(within(card).getByRole("button", { name: "批准" }));
    expect((await within(card).findByRole("alert")).textContent).toContain("这件事已经处理过了");
    expect(within(card).getByRole("button", { name: "批准" }).hasAttribute("disabled")).toBe(false);
  });
});

describe("rejecting", () => {
  it("sends the reason on Enter; Escape cancels and goes back to 拒绝", async () => {
    const c = cloud();
    const n = need({});
    answering(c, n);
    const card = show(n, { surface: "main" });
    fireEvent.keyDown(card, { key: "Backspace", ctrlKey: true });
    let box = within(card).getByPlaceholderText("为什么不行？它会收到这句话（可以不写）");
    expect(document.activeElement).toBe(box);
    fireEvent.keyDown(box, { key: "Escape" });
    await vi.waitFor(() => expect(document.activeElement).toBe(within(card).getByRole("button", { name: "拒绝" })));
    expect(within(card).queryByPlaceholderText(/为什么不行/)).toBeNull();

    fireEvent.click(within(card).getByRole("button", { name: "拒绝" }));
    box = within(card).getByPlaceholderText(/为什么不行/);
    fireEvent.change(box, { target: { value: " 太贵了 " } });
    fireEvent.keyDown(box, { key: "Enter", keyCode: 229 });
    expect(decisions(c)).toEqual([]);
    fireEvent.keyDown(box, { key: "Enter" });
    await vi.waitFor(() => expect(decisions(c)).toHaveLength(1));
    expect(decisions(c)[0]).toMatchObject({
      path: `/space/needs/${n.id}/reject`,
      body: { note: "太贵了", via: "app" },
    });
    await vi.waitFor(() => expect(within(card).queryByPlaceholderText(/为什么不行/)).toBeNull());
  });
});

describe("how to ask in future", () => {
  it("starts from the saved policy and sends one only when chosen", async () => {
    const c = cloud("spend_and_irreversible");
    const plain = need({});
    const chosen = need({});
    answering(c, plain);
    answering(c, chosen);
    for (const [n, pick, policy] of [
      [plain, null, undefined],
      [chosen, "每次都问", "all"],
    ] as const) {
      const card = show(n, { surface: "main" });
      fireEvent.click(within(card).getByRole("button", { name: "以后怎么问…" }));
      await vi.waitFor(() =>
        expect(within(card).getByRole("tab", { name: "危险的才问" }).getAttribute("aria-selected")).toBe("true"),
      );
      if (pick) {
        fireEvent.click(within(card).getByRole("tab", { name: pick }));
        expect(card.textContent).toContain("跟这次的决定一起存");
      } else expect(card.textContent).not.toContain("跟这次的决定一起存");
      fireEvent.click(within(card).getByRole("button", { name: "批准" }));
      await vi.waitFor(() => expect(decisions(c).find((x) => x.path.includes(n.id))).toBeDefined());
      expect((decisions(c).find((x) => x.path.includes(n.id))!.body as { policy?: string }).policy).toBe(policy);
      cleanup();
    }
  });
});
