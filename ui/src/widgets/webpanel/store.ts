// The web panel's one page-wide state, mirrored from the program's
// "web-state" event, and the one pending address waiting to be opened.
import { useSyncExternalStore } from "react";
import { inApp, openOutside } from "../../bridge/native";
import { nav } from "../../nav";
import { emit } from "../../lib/events";

export interface WebState {
  url: string;
  loading: boolean;
  refused: string | null;
  target: string | null;
}

const EMPTY: WebState = { url: "", loading: false, refused: null, target: null };

let state: WebState = EMPTY;
let pending: string | null = null;
const subscribers = new Set<() => void>();

export function webState(): WebState {
  return state;
}

export function setWebState(change: Partial<WebState>): void {
  state = { ...state, ...change };
  for (const fn of [...subscribers]) fn();
}

// The payload of the program's "web-state" event; fields of the wrong type are left as they were.
export function followWebState(payload: unknown): void {
  if (!payload || typeof payload !== "object") return;
  const p = payload as Record<string, unknown>;
  const change: Partial<WebState> = {};
  if (typeof p.url === "string") change.url = p.url;
  if (typeof p.loading === "boolean") change.loading = p.loading;
  if (typeof p.refused === "string" || p.refused === null) change.refused = p.refused;
  if (typeof p.target === "string" || p.target === null) change.target = p.target;
  setWebState(change);
}

export function resetWebState(): void {
  state = EMPTY;
  pending = null;
  for (const fn of [...subscribers]) fn();
}

function subscribe(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useWebState(): WebState {
  return useSyncExternalStore(subscribe, webState);
}

// Takes the address waiting to be opened, if any.
export function takePending(): string | null {
  const url = pending;
  pending = null;
  return url;
}

// Opens an address in the web panel of the main window; outside the program or
// from another window (`onMain` false) it opens in the system's browser.
export function openWebPage(url: string, onMain = true): Promise<void> {
  if (!inApp || !onMain) return openOutside(url);
  pending = url;
  nav.openPanel("web");
  emit("web-open");
  return Promise.resolve();
}

// The panel's subtitle: the host of the page shown, or that none is.
export function webSubtitle(url: string): string {
  try {
    return url ? new URL(url).host || "没开页" : "没开页";
  } catch {
    return "没开页";
  }
}
