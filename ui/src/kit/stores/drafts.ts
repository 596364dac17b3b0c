// Composer drafts, kept across restarts in local storage under
// "tovix.draft.<key>". Writes are gathered and made 300 ms after the last
// change; clearing a draft removes its key at once; leaving the page writes
// whatever is pending.
import { useCallback, useSyncExternalStore } from "react";

const PREFIX = "tovix.draft.";
const WRITE_DELAY_MS = 300;

const cache = new Map<string, string>();
const pending = new Map<string, string>();
const side = new Map<string, unknown>();
const subscribers = new Set<() => void>();
let timer: ReturnType<typeof setTimeout> | undefined;
let installed = false;

// The key of a composer's draft.
export function draftKey(opts: {
  newChat?: boolean;
  newInFolder?: string | null;
  chatId?: string | null;
  folderId?: string | null;
}): string {
  if (opts.newChat) return "new-app-chat";
  if (opts.newInFolder !== undefined && opts.newInFolder !== null) return `new-thread-${opts.newInFolder}`;
  return opts.chatId || opts.folderId || "new-app-chat";
}

function readStored(key: string): string {
  try {
    const v = localStorage.getItem(PREFIX + key);
    return typeof v === "string" ? v : "";
  } catch {
    return "";
  }
}

function writeStored(key: string, text: string): void {
  try {
    if (text) localStorage.setItem(PREFIX + key, text);
    else localStorage.removeItem(PREFIX + key);
  } catch {
    // Storage full or refused: the draft stays in memory for this session.
  }
}

function notify(): void {
  for (const fn of [...subscribers]) fn();
}

export function flushDrafts(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
  for (const [key, text] of pending) writeStored(key, text);
  pending.clear();
}

function install(): void {
  if (installed) return;
  installed = true;
  window.addEventListener("pagehide", flushDrafts);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") flushDrafts();
  });
}

export function getDraft(key: string): string {
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  const text = readStored(key);
  cache.set(key, text);
  return text;
}

export function setDraft(key: string, text: string): void {
  install();
  cache.set(key, text);
  pending.set(key, text);
  if (!text) {
    // An empty draft leaves no key behind, at once (with the others pending).
    flushDrafts();
  } else {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(flushDrafts, WRITE_DELAY_MS);
  }
  notify();
}

// Other per-key state a composer keeps beside its text (this session only).
export function getDraftSide<T>(key: string): T | undefined {
  return side.get(key) as T | undefined;
}
export function setDraftSide(key: string, value: unknown): void {
  if (value === undefined) side.delete(key);
  else side.set(key, value);
}

// Sign-out: forgets everything in memory.
export function resetDrafts(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
  pending.clear();
  cache.clear();
  side.clear();
  notify();
}

function subscribe(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useDraft(key: string): [string, (next: string | ((current: string) => string)) => void] {
  const text = useSyncExternalStore(subscribe, () => getDraft(key));
  const set = useCallback(
    (next: string | ((current: string) => string)) =>
      setDraft(key, typeof next === "function" ? next(getDraft(key)) : next),
    [key],
  );
  return [text, set];
}
