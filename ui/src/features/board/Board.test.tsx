import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient, type Json } from "../../api";
import { closeToast, ToastList } from "../../kit";
import { fakeCloud, json } from "../../testing/cloud";
import { Board } from "./Board";
import { boardCounts, cardTime, dueText, startTab } from "./texts";

afterEach(() => {
  cleanup();
  closeToast();
  queryClient.clear();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("time texts", () => {
  const now = new Date(2027, 0, 6, 12, 0).getTime() / 1000;
  const min = 60;
  const hour = 3600;
  const day = 86400;
  it("tells a reminder's due time next to now", () => {
    const cases: [number, string][] = [
      [30, "刚刚"],
      [45, "刚刚"],
      [-45, "刚刚"],
      [46, "1 分钟后"],
      [10 * min, "10 分钟后"],
      [3 * hour, "3 小时后"],
      [30 * hour, "明天"],
      [3 * day, "3 天后"],
      [8 * day, "1月14日"],
      [-10 * min, "10 分钟前"],
      [-5 * hour, "5 小时前"],
      [-30 * hour, "昨天"],
      [-3 * day, "1月3日"],
    ];
    for (const [offset, text] of cases) expect(dueText(now + offset, now), String(offset)).toBe(text);
  });

  it("heads a card with the clock today, else yesterday, tomorrow or the date", () => {
    const cases: [number, string][] = [
      [-2 * hour, "10:00"],
      [-day, "昨天"],
      [day, "明天"],
      [-3 * day, "1/3"],
    ];
    for (const [offset, text] of cases) expect(cardTime(now + offset, now)).toBe(text);
    expect(cardTime(undefined, now)).toBe("");
  });
});

describe("counts and the starting tab", () => {
  it("adds busy chats of folders without a running task, and starts where something is", () => {
    const todo = { waiting: [], running: [{ id: "t", projectId: "a" }], counts: { waiting: 0, running: 1 } };
    const chats = [
      { id: "c1", projectId: "a", busy: true },
      { id: "c2", projectId: "b", busy: true },
      { id: "c3", projectId: "c", busy: false },
    ];
    expect(boardCounts(todo, chats, 2)).toEqual({ waiting: 0, running: 2, mine: 2, done: 0 });
    const cases: [number, number, string][] = [
      [0, 0, "waiting"],
      [0, 1, "running"],
      [2, 1, "waiting"],
    ];
    for (const [waiting, running, tab] of cases) expect(startTab({ waiting, running })).toBe(tab);
  });
});

const later = (s: number) => Date.now() / 1000 + s;

function cloud(todo: Json) {
  const c = fakeCloud({
    "GET /space/todo": () => json(todo),
    "GET /space/threads": () => json({ items: [] }),
    "GET /space/defaults": () => json({ defaults: {} }),
  });
  return c;
}

function show(props: Parameters<typeof Board>[0] = {}) {
  return render(
    <QueryClientProvider client={queryClient}>
      <Board {...props} />
      <ToastList />
    </QueryClientProvider>,
  );
}

const deletes = (c: ReturnType<typeof fakeCloud>) =>
  c.calls.filter((x) => x.method === "DELETE").map((x) => x.path.replace("/space/schedules/", ""));

const mine = [
  { id: "r1", title: "交房租", dueAt: later(-600) },
  { id: "r2", title: "浇花", dueAt: later(-60) },
  { id: "r3", title: "看牙", dueAt: later(3 * 3600) },
];

async function openMine(c: ReturnType<typeof fakeCloud>) {
  for (const r of mine) c.on(`DELETE /space/schedules/${r.id}`, () => ({ status: 204 }));
  const view = show({ start: "mine" });
  await screen.findByText("交房租");
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  return view;
}

const crossOut = (title: string) => {
  const card = screen.getByText(title).closest(".board-card") as HTMLElement;
  fireEvent.click(within(card).getByRole("button", { name: "办完了" }));
};

describe("crossing out reminders", () => {
  it("sends the first delete at once when a second is crossed within five seconds", async () => {
    const c = cloud({ mine });
    await openMine(c);
    crossOut("交房租");
    expect(screen.queryByText("交房租")).toBeNull();
    expect(screen.getByRole("tab", { name: "你记的 2" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(deletes(c)).toEqual([]);
    crossOut("浇花");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(deletes(c)).toEqual(["r1"]);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(deletes(c)).toEqual(["r1", "r2"]);
  });

  it("sends nothing after 撤销 and shows the reminder again", async () => {
    const c = cloud({ mine });
    await openMine(c);
    crossOut("交房租");
    fireEvent.click(screen.getByRole("button", { name: "撤销" }));
    expect(screen.getByText("交房租")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(deletes(c)).toEqual([]);
  });

  it("sends the pending delete when the board closes", async () => {
    const c = cloud({ mine });
    const view = await openMine(c);
    crossOut("浇花");
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(deletes(c)).toEqual(["r2"]);
  });

  it("asks before crossing out a reminder not yet due", async () => {
    const c = cloud({ mine });
    await openMine(c);
    crossOut("看牙");
    const ask = screen.getByRole("dialog");
    expect(ask.textContent).toContain("「看牙」还没到点，划掉就不再提醒你。");
    fireEvent.click(within(ask).getByRole("button", { name: "留着" }));
    expect(screen.getByText("看牙")).toBeTruthy();
    crossOut("看牙");
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "划掉" }));
    expect(screen.queryByText("看牙")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(deletes(c)).toEqual(["r3"]);
  });

  it("brings a reminder back with a toast when its delete fails", async () => {
    const c = cloud({ mine });
    await openMine(c);
    c.on("DELETE /space/schedules/r1", () => json({ detail: "定时计划不在了" }, 404));
    crossOut("交房租");
    await act(() => vi.advanceTimersByTimeAsync(5000));
    vi.useRealTimers();
    expect(await screen.findByText("交房租")).toBeTruthy();
    expect(await screen.findByText(/^没划掉：/)).toBeTruthy();
  });
});

describe("the tabs", () => {
  it("shows twelve done items and a button for the rest", async () => {
    const done = Array.from({ length: 14 }, (_, i) => ({ id: `d${i}`, title: `做完第 ${i} 件`, agent: "小帮手" }));
    cloud({ done, counts: { done: 14 } });
    show({ start: "done" });
    await screen.findByText("做完第 0 件");
    expect(screen.getAllByText("小帮手做的")).toHaveLength(12);
    fireEvent.click(screen.getByRole("button", { name: "还有 2 件" }));
    expect(screen.getAllByText("小帮手做的")).toHaveLength(14);
  });

  it("opens on 在办 when nothing waits, and keeps the tab the user picked", async () => {
    cloud({ waiting: [], running: [{ id: "t1", title: "写报告", status: "in_review", agent: "小帮手" }] });
    show();
    expect((await screen.findByRole("tab", { name: "在办 1" })).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("小帮手要你看一眼")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "做完 0" }));
    await act(() => queryClient.refetchQueries({ queryKey: ["todo"] }));
    expect(screen.getByRole("tab", { name: "做完 0" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByText("今天还没做完的")).toBeTruthy();
  });

  it("says so when the board cannot be read", async () => {
    fakeCloud({
      "GET /space/todo": () => json({ detail: "坏了" }, 400),
      "GET /space/threads": () => json({ items: [] }),
    });
    show();
    expect(await screen.findByText("看板没读出来", {}, { timeout: 4000 })).toBeTruthy();
  });
});
