// What the chat page's scrolling box does by itself: it sticks to the bottom
// while the user is there and not touching it, pages back at the top, goes to
// a message the navigation asks for, and follows a turn's jumps to other chats.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { ChatView } from "../../api";
import { showToast } from "../../kit";
import { nav, navigate, useNav } from "../../nav";
import { jumpsOf, storedOf, type Message } from "./view";

// Within this many pixels of an edge counts as at it.
export const STICK_PX = 40;
// A wheel turn, a press or a key this recent holds the box where the user put it.
export const INPUT_QUIET_MS = 150;

export interface ScrollOptions {
  scroller: RefObject<HTMLElement | null>;
  list: readonly Message[];
  // The live reply's text, whether a turn runs and the outbox rows shown below the messages.
  live: string;
  busy: boolean;
  queued: number;
  // Nothing is drawn before the chat is read, except for a new chat.
  view: ChatView | undefined;
  composing: boolean;
  loadOlder: () => Promise<boolean>;
}

export function useScroll({ scroller, list, live, busy, queued, view, composing, loadOlder }: ScrollOptions) {
  const atBottom = useRef(true);
  const [showLatest, setShowLatest] = useState(false);
  const lastInput = useRef(0);

  const toBottom = useCallback(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
    atBottom.current = true;
    setShowLatest(false);
  }, [scroller]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const bottom = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_PX;
    atBottom.current = bottom;
    setShowLatest(!bottom);
    if (el.scrollTop <= STICK_PX) void loadOlder();
  };
  const onInput = () => {
    lastInput.current = Date.now();
  };

  const last = list[list.length - 1];
  const firstLoad = useRef(true);
  useLayoutEffect(() => {
    if (!view && !composing) return;
    if (firstLoad.current) {
      firstLoad.current = false;
      toBottom();
      return;
    }
    if (atBottom.current && Date.now() - lastInput.current > INPUT_QUIET_MS) toBottom();
  }, [list.length, last?.text, live, busy, queued, view, composing, toBottom]);

  // A sentence of the user's own always brings the bottom into view.
  const ownCount = list.filter((m) => m.author === "you").length + queued;
  const ownBefore = useRef(ownCount);
  useLayoutEffect(() => {
    if (ownCount > ownBefore.current) toBottom();
    ownBefore.current = ownCount;
  }, [ownCount, toBottom]);

  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => {
      if (atBottom.current && Date.now() - lastInput.current > INPUT_QUIET_MS) toBottom();
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [toBottom, scroller]);

  // `onInput` goes on the box's wheel, pointer-down and key-down.
  return { showLatest, toBottom, onScroll, onInput };
}

export interface FocusOptions {
  view: ChatView | undefined;
  list: readonly Message[];
  // Older pages are still offered.
  more: boolean;
  loadOlder: () => Promise<boolean>;
}

// A navigation focus: the message in the middle, flashed; older pages first
// when it is not loaded yet; once done (or not found) the focus is cleared.
export function useFocusJump({ view, list, more, loadOlder }: FocusOptions): void {
  const focus = useNav((s) => s.focus);
  useEffect(() => {
    if (typeof focus !== "number" || !view) return;
    const el = document.getElementById(`msg-${focus}`);
    if (el) {
      el.scrollIntoView({ block: "center", behavior: "smooth" });
      el.classList.add("flash");
      setTimeout(() => el.classList.remove("flash"), 1600);
      navigate({ focus: null }, "history");
      return;
    }
    const firstSeq = storedOf(list)[0]?.seq ?? 0;
    if (focus < firstSeq && more) {
      void loadOlder();
      return;
    }
    showToast("那一句已经找不到了");
    navigate({ focus: null }, "history");
  }, [focus, view, list, more, loadOlder]);
}

// A step of the running turn or of a message that opens another chat opens it
// too, once each, unless it was there 10 s before the page opened.
export function useFollowJumps(view: ChatView | undefined, messages: readonly Message[], folder: string | null): void {
  const openedAt = useRef(Date.now() / 1000);
  const followed = useRef(new Set<string>());
  useEffect(() => {
    const steps = [
      ...(Array.isArray(view?.live) ? view.live : []),
      ...messages.flatMap((m) => (Array.isArray(m.events) ? m.events : [])),
    ];
    const dispatched = Array.isArray(view?.dispatched) ? view.dispatched : [];
    for (const j of jumpsOf(steps, openedAt.current, dispatched)) {
      if (followed.current.has(j.key)) continue;
      followed.current.add(j.key);
      nav.chat(j.project ?? folder ?? "", j.chat);
      return;
    }
  });
}
