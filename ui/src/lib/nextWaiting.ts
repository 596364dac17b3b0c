// Moving on to the next thing that waits for the user's decision.
import { useEffect, type RefObject } from "react";
import { bringIntoView, nextItem } from "../kit/page/approvals";
import { isHeld } from "../kit/stores/hold";
import { showToast } from "../kit/stores/toasts";

export interface WaitingItem {
  id: string;
  taskId?: string | null;
  projectId?: string | null;
}

let focusMark: string | null = null;
const markSubscribers = new Set<() => void>();

export function focusedNeed(): string | null {
  return focusMark;
}

export function setFocusedNeed(id: string | null): void {
  focusMark = id;
  for (const fn of [...markSubscribers]) fn();
}

export function subscribeFocusedNeed(fn: () => void): () => void {
  markSubscribers.add(fn);
  return () => markSubscribers.delete(fn);
}

// The item after the focused one (wrapping round) that is neither the one
// just handled nor on hold for its undo.
export function pickNextWaiting<T extends WaitingItem>(
  waiting: readonly T[],
  focused: string | null,
  handled: string,
  held: (id: string) => boolean = isHeld,
): T | null {
  return nextItem(waiting, focused, (item) => item.id === handled || held(item.id));
}

export interface MoveOnDeps<T extends WaitingItem> {
  waiting: readonly T[];
  // Opens the item's chat (and its thread when that is not the primary one).
  openChat: (item: T) => void;
  held?: (id: string) => boolean;
  root?: ParentNode;
}

export function moveOnFrom<T extends WaitingItem>(handled: string, deps: MoveOnDeps<T>): T | null {
  const next = pickNextWaiting(deps.waiting, focusMark, handled, deps.held);
  if (!next) {
    setFocusedNeed(null);
    showToast("都拍完了，没有等你的事了");
    return null;
  }
  setFocusedNeed(next.id);
  const card = Array.from((deps.root ?? document).querySelectorAll<HTMLElement>("[data-need]")).find(
    (el) => el.dataset.need === next.id,
  );
  if (card) bringIntoView(card);
  else deps.openChat(next);
  return next;
}

// A card whose need holds the focus mark brings itself into view when shown.
export function useNeedFocus(id: string, ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    if (focusMark === id && ref.current) bringIntoView(ref.current);
  }, [id, ref]);
}
