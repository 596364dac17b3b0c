// Paging back through a chat against a stand-in cloud: which pages are asked
// for, when paging ends, and where the box stays after a page is prepended.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { queryClient } from "../../api";
import { closeToast, useToasts } from "../../kit";
import { fakeCloud, type Call } from "../../testing/cloud";
import { usePaging, type PagingOptions } from "./usePaging";
import type { Message } from "./view";

afterEach(() => {
  cleanup();
  act(() => closeToast());
  queryClient.clear();
  vi.unstubAllGlobals();
});

const messages = (from: number, to: number): Message[] =>
  Array.from({ length: Math.max(0, to - from + 1) }, (_, i) => ({
    seq: from + i,
    author: "tovix",
    text: `第${from + i}句`,
  }));

// A scrolling box 20 px a row, as many rows as `rows` says when asked.
function box(rows: () => number, top: number) {
  const el = document.createElement("div");
  Object.defineProperty(el, "scrollHeight", { get: () => 20 * rows() });
  el.scrollTop = top;
  return el;
}

// The cloud answers pages from `all` (before, limit) as the chat read does.
function cloudOf(all: Message[], fail = false) {
  return fakeCloud({
    "GET /space/chat": (c: Call) => {
      if (fail) return { status: 500, json: {} };
      const before = Number(c.query.get("before"));
      const limit = Number(c.query.get("limit"));
      const kept = all.filter((m) => m.seq < before);
      return { json: { taskId: "c1", messages: kept.slice(Math.max(0, kept.length - limit)) } };
    },
  });
}

// The list of the render under way (renderHook's result follows only after effects).
let drawn: Message[] = [];
const page = (window: Message[], scroller = { current: null as HTMLElement | null }) =>
  renderHook(
    (o: PagingOptions) => {
      const r = usePaging(o);
      drawn = r.list;
      return r;
    },
    {
      initialProps: { scroller, readable: true, folder: "f1", chat: "c1", messages: window },
    },
  );

describe("paging back", () => {
  it("asks for the 50 before the first stored message until a short page ends it", async () => {
    const cloud = cloudOf(messages(1, 130));
    const { result } = page([...messages(81, 130), { seq: 0, author: "you", text: "还没存" }]);
    expect(result.current.more).toBe(true);
    for (const got of [true, true, false])
      await act(async () => void expect(await result.current.loadOlder()).toBe(got));
    expect(cloud.called("GET /space/chat").map((c) => `${c.query.get("before")}/${c.query.get("limit")}`)).toEqual([
      "81/50",
      "31/50",
    ]);
    expect(result.current.list.map((m) => m.seq)).toEqual([...messages(1, 130).map((m) => m.seq), 0]);
    expect(result.current.more).toBe(false);
  });

  it("offers nothing for a window shorter than a page, or while the page is not read", async () => {
    const cloud = cloudOf(messages(1, 100));
    const short = page(messages(52, 100));
    expect(short.result.current.more).toBe(false);
    expect(await short.result.current.loadOlder()).toBe(false);
    const unread = renderHook(() =>
      usePaging({
        scroller: { current: null },
        readable: false,
        folder: "f1",
        chat: "c1",
        messages: messages(51, 100),
      }),
    );
    expect(await unread.result.current.loadOlder()).toBe(false);
    expect(cloud.calls).toHaveLength(0);
  });

  it("asks once while a page is on its way", async () => {
    const cloud = cloudOf(messages(1, 100));
    const { result } = page(messages(51, 100));
    const answers = await act(() => Promise.all([result.current.loadOlder(), result.current.loadOlder()]));
    expect(answers).toEqual([true, false]);
    expect(cloud.called("GET /space/chat")).toHaveLength(1);
  });

  it("stops offering pages after a failure and says so", async () => {
    cloudOf([], true);
    const seen = renderHook(() => useToasts());
    const { result } = page(messages(51, 100));
    await act(async () => void expect(await result.current.loadOlder()).toBe(false));
    expect(result.current.more).toBe(false);
    expect(seen.result.current.map((t) => t.text)).toEqual(["更早的记录没读出来"]);
  });

  it("keeps the message the user was looking at in place when a page is prepended", async () => {
    cloudOf(messages(1, 100));
    const scroller = { current: null as HTMLElement | null };
    const { result } = page(messages(51, 100), scroller);
    scroller.current = box(() => drawn.length, 30);
    await act(() => result.current.loadOlder());
    // 970 px from the bottom before, and after.
    expect(scroller.current.scrollTop).toBe(2000 - 970);
  });
});
