// The overlay counter. Every floating layer registers while it is mounted;
// the root ignores its global shortcuts while any is open, and the native web
// panel (a separate web view above the page) is hidden while any layer that
// hides it is open.
import { useEffect, useSyncExternalStore } from "react";
import { changeOverlayCount } from "../../bridge/native";

let all = 0;
let hiding = 0;
const subscribers = new Set<() => void>();

function notify(): void {
  for (const fn of [...subscribers]) fn();
}

// Registers one overlay; the returned function releases it (once).
export function registerOverlay(hidesPanel = true): () => void {
  all += 1;
  if (hidesPanel) {
    hiding += 1;
    changeOverlayCount(1);
  }
  notify();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    all -= 1;
    if (hidesPanel) {
      hiding -= 1;
      changeOverlayCount(-1);
    }
    notify();
  };
}

export function overlayCounts(): { all: number; hiding: number } {
  return { all, hiding };
}

export function anyOverlayOpen(): boolean {
  return all > 0;
}

// Registers while `active`.
export function useOverlay(active = true, hidesPanel = true): void {
  useEffect(() => (active ? registerOverlay(hidesPanel) : undefined), [active, hidesPanel]);
}

function subscribe(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useAnyOverlayOpen(): boolean {
  return useSyncExternalStore(subscribe, anyOverlayOpen);
}
