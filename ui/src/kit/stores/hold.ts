// Held sends: a risky send waits a few seconds so the user can undo it.
// Leaving the page sends every held one at once, so nothing is lost.
import { useSyncExternalStore } from "react";

interface Held {
  send: () => void;
  handle: ReturnType<typeof setTimeout>;
}

const held = new Map<string, Held>();
const subscribers = new Set<() => void>();
let installed = false;

function notify(): void {
  for (const fn of [...subscribers]) fn();
}

function run(key: string): void {
  const h = held.get(key);
  if (!h) return;
  clearTimeout(h.handle);
  held.delete(key);
  notify();
  h.send();
}

function flushAll(): void {
  for (const key of [...held.keys()]) {
    try {
      run(key);
    } catch (e) {
      // One failing send must not keep the others from going out.
      setTimeout(() => {
        throw e;
      }, 0);
    }
  }
}

function install(): void {
  if (installed) return;
  installed = true;
  window.addEventListener("pagehide", flushAll);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") flushAll();
  });
}

export function holdSend(key: string, send: () => void, ms = 5000): void {
  install();
  cancelSend(key);
  held.set(key, { send, handle: setTimeout(() => run(key), ms) });
  notify();
}

export function sendNow(key: string): void {
  run(key);
}

export function cancelSend(key: string): void {
  const h = held.get(key);
  if (!h) return;
  clearTimeout(h.handle);
  held.delete(key);
  notify();
}

export function isHeld(key: string): boolean {
  return held.has(key);
}

function subscribe(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useHeld(key: string): boolean {
  return useSyncExternalStore(subscribe, () => held.has(key));
}
