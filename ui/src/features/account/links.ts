// Links of the app's own scheme: tovix://join/<code> brings an organisation
// invitation, tovix://login/<id> another device's request to be signed in.
import { useSyncExternalStore } from "react";

export type DeepLink = { kind: "join"; code: string } | { kind: "login"; id: string };

const LINK = /^tovix:\/\/(join|login)\/([A-Za-z0-9_-]{4,64})\/?$/;
export const LOGIN_ID_LENGTH = 22;
export const LOGIN_MAX_AGE_S = 120;

export function parseDeepLink(address: string): DeepLink | null {
  const m = LINK.exec(address.trim());
  if (!m) return null;
  if (m[1] === "join") return { kind: "join", code: m[2] };
  return m[2].length === LOGIN_ID_LENGTH ? { kind: "login", id: m[2] } : null;
}

// The pending link of the native side: nothing, or [address, age in seconds].
export function pendingLink(value: unknown): { link: DeepLink; age: number } | null {
  if (!Array.isArray(value) || typeof value[0] !== "string") return null;
  const link = parseDeepLink(value[0]);
  const age = typeof value[1] === "number" && Number.isFinite(value[1]) ? value[1] : Number.POSITIVE_INFINITY;
  return link ? { link, age } : null;
}

// The organisation code of the last join link; `n` counts join links so that
// the same code taken twice is still noticed. Clearing keeps `n`.
export interface JoinCode {
  code: string;
  n: number;
}

let join: JoinCode = { code: "", n: 0 };
const subscribers = new Set<() => void>();
const publish = (next: JoinCode) => {
  join = next;
  for (const fn of [...subscribers]) fn();
};

export const joinCode = (): JoinCode => join;
export const setJoinCode = (code: string): void => publish({ code, n: join.n + 1 });
export const clearJoinCode = (): void => publish({ code: "", n: join.n });
export function useJoinCode(): JoinCode {
  return useSyncExternalStore(
    (fn) => {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    () => join,
  );
}

// Whether a new login request replaces the dialog showing: always when none
// shows or the one showing has settled (shows an error), never otherwise.
export function replacesLogin(current: { settled: boolean } | null): boolean {
  return current === null || current.settled;
}
