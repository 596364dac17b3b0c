// State that outlives one composer: the files held for a chat not made yet
// (per draft key, for the life of the page) and the upload slots (names being
// uploaded and a note an upload left behind, per slot key).
import { useSyncExternalStore } from "react";

const held = new Map<string, Map<string, File>>();

// The held files of a draft key ("inbox/<name>" to the file), made on first use.
export function heldFiles(key: string): Map<string, File> {
  let m = held.get(key);
  if (!m) held.set(key, (m = new Map()));
  return m;
}

export function dropHeld(key: string): void {
  held.delete(key);
}

export interface Slot {
  names: readonly string[];
  note: string | null;
}

const EMPTY: Slot = { names: [], note: null };
const slots = new Map<string, Slot>();
const subscribers = new Set<() => void>();

export const readSlot = (key: string): Slot => slots.get(key) ?? EMPTY;

export function changeSlot(key: string, fn: (s: Slot) => Slot): void {
  const next = fn(readSlot(key));
  if (next.names.length === 0 && next.note === null) slots.delete(key);
  else slots.set(key, next);
  for (const f of [...subscribers]) f();
}

export function useSlot(key: string): Slot {
  return useSyncExternalStore(
    (fn) => {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    () => readSlot(key),
  );
}
