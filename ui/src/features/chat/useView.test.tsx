// The chat page's scrolling box in jsdom (its sizes set by hand): sticking to
// the bottom, holding still for the user, paging at the top, going to a
// message the navigation names, and following a turn's jumps.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { closeToast, useToasts } from "../../kit";
import { nav, navigate, navigation } from "../../nav";
import { useFocusJump, useFollowJumps, useScroll, type ScrollOptions } from "./useView";
import type { Message } from "./view";

beforeEach(() => navigation.resetNavigation());
afterEach(() => {
  cleanup();
  act(() => closeToast());
  vi.useRealTimers();
  document.body.innerHTML = "";
});

// A box 500 px high over `content` px of messages.
function box(content: { height: number }) {
  const el = document.createElement("div");
  Object.defineProperty(el, "scrollHeight", { get: () => content.height });
  Object.defineProperty(el, "clientHeight", { get: () => 500 });
  return el;
}

const rows = (n: number, author = "tovix"): Message[] =>
  Array.from({ length: n }, (_, i) => ({ seq: i + 1, author, text: `第${i + 1}句` }));

function scrolling(over: Partial<ScrollOptions> = {}) {
  const content = { height: 2000 };
  const scroller = { current: box(content) };
  const loadOlder = vi.fn(async () => false);
  const props: ScrollOptions = {
    scroller,
    list: rows(10),
    live: "",
    busy: false,
    queued: 0,
    view: { messages: [] },
    composing: false,
    loadOlder,
    ...over,
  };
  const hook = renderHook((o: ScrollOptions) => useScroll(o), { initialProps: props });
  const el = scroller.current;
  const scrollTo = (top: number) => {
    el.scrollTop = top;
    act(() => hook.result.current.onScroll());
  };
  // The list grows by one message (or the options change) and the content with it.
  const grow = (more: Partial<ScrollOptions>) => {
    content.height += 100;
    Object.assign(props, more);
    hook.rerender({ ...props });
  };
  return { hook, el, content, loadOlder, scrollTo, grow };
}

describe("the scrolling box", () => {
  it("opens at the bottom once the chat is read, and not before", () => {
    const unread = scrolling({ view: undefined });
    expect(unread.el.scrollTop).toBe(0);
    unread.grow({ view: { messages: [] } });
    expect(unread.el.scrollTop).toBe(2100);
  });

  it("follows new messages while at the bottom; scrolled up it stays and offers the latest", () => {
    const s = scrolling();
    s.grow({ list: rows(11) });
    expect(s.el.scrollTop).toBe(2100);
    s.scrollTo(800);
    expect(s.hook.result.current.showLatest).toBe(true);
    s.grow({ list: rows(12) });
    expect(s.el.scrollTop).toBe(800);
    act(() => s.hook.result.current.toBottom());
    expect(s.el.scrollTop).toBe(2200);
    expect(s.hook.result.current.showLatest).toBe(false);
  });

  it("counts 40 px from the bottom as at it", () => {
    const s = scrolling();
    s.scrollTo(2000 - 500 - 40);
    expect(s.hook.result.current.showLatest).toBe(false);
    s.scrollTo(2000 - 500 - 41);
    expect(s.hook.result.current.showLatest).toBe(true);
  });

  it("brings the user's own sentence into view even when scrolled up", () => {
    const s = scrolling();
    s.scrollTo(800);
    s.grow({ queued: 1 });
    expect(s.el.scrollTop).toBe(2100);
    s.scrollTo(800);
    s.grow({ list: [...rows(10), { seq: 11, author: "you", text: "我说的" }], queued: 0 });
    expect(s.el.scrollTop).toBe(800);
  });

  it("holds still for 150 ms after the user touched the box", () => {
    vi.useFakeTimers();
    const s = scrolling();
    act(() => s.hook.result.current.onInput());
    s.grow({ live: "半句" });
    expect(s.el.scrollTop).toBe(2000);
    vi.advanceTimersByTime(151);
    s.grow({ live: "半句话" });
    expect(s.el.scrollTop).toBe(2200);
  });

  it("asks for older messages within 40 px of the top", () => {
    const s = scrolling();
    s.scrollTo(41);
    expect(s.loadOlder).not.toHaveBeenCalled();
    s.scrollTo(40);
    expect(s.loadOlder).toHaveBeenCalledTimes(1);
  });
});

describe("going to a message the navigation names", () => {
  const focusOn = (seq: number) => act(() => navigate({ focus: seq }, "history"));

  it("centres and flashes a loaded message, then clears the focus", () => {
    vi.useFakeTimers();
    const el = document.createElement("div");
    el.id = "msg-5";
    el.scrollIntoView = vi.fn();
    document.body.append(el);
    focusOn(5);
    renderHook(() => useFocusJump({ view: {}, list: rows(10), more: false, loadOlder: vi.fn() }));
    expect(el.scrollIntoView).toHaveBeenCalledWith({ block: "center", behavior: "smooth" });
    expect(el.classList.contains("flash")).toBe(true);
    expect(navigation.getState().focus).toBeNull();
    vi.advanceTimersByTime(1600);
    expect(el.classList.contains("flash")).toBe(false);
  });

  it.each<[string, boolean, number, boolean, string[]]>([
    ["pages back to a message before the loaded ones", true, 1, true, []],
    ["gives up on a message before them when no pages are left", false, 1, false, ["那一句已经找不到了"]],
    ["gives up on a message after them", true, 30, false, ["那一句已经找不到了"]],
  ])("%s", (_, more, seq, paged, toasts) => {
    const seen = renderHook(() => useToasts());
    const loadOlder = vi.fn(async () => true);
    focusOn(seq);
    const list = rows(20).slice(5);
    renderHook(() => useFocusJump({ view: {}, list, more, loadOlder }));
    expect(loadOlder).toHaveBeenCalledTimes(paged ? 1 : 0);
    expect(navigation.getState().focus).toBe(paged ? seq : null);
    expect(seen.result.current.map((t) => t.text)).toEqual(toasts);
  });
});

describe("following a turn's jumps", () => {
  const now = () => Date.now() / 1000;

  it("opens the chat a step enters, once, in the folder the dispatch names", () => {
    const view = {
      live: [{ text: "去那边", at: now(), data: { enter: true, chat: "c9" } }],
      dispatched: [{ chatId: "c9", projectId: "f9" }],
    };
    const { rerender } = renderHook(() => useFollowJumps(view, [], "f1"));
    expect(navigation.getState()).toMatchObject({ projectId: "f9", chatId: "c9" });
    act(() => nav.chat("f1", "c1"));
    rerender();
    expect(navigation.getState()).toMatchObject({ projectId: "f1", chatId: "c1" });
  });

  it("leaves steps that were there 10 s before the page opened, and follows a stored reply's", () => {
    const old: Message = { seq: 3, author: "tovix", events: [{ at: now() - 11, data: { enter: true, chat: "old" } }] };
    const fresh: Message = { seq: 4, author: "tovix", events: [{ at: now(), data: { enter: true, chat: "c7" } }] };
    renderHook(() => useFollowJumps({}, [old, fresh], "f1"));
    expect(navigation.getState()).toMatchObject({ projectId: "f1", chatId: "c7" });
  });
});
