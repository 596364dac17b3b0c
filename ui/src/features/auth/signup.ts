// The first-sign-up flag: set while a new account is being set up, so the
// root keeps the sign-in page up until the welcome step ends.
import { useSyncExternalStore } from "react";

let signingUp = false;
const subscribers = new Set<() => void>();

export function isSigningUp(): boolean {
  return signingUp;
}

export function setSigningUp(value: boolean): void {
  if (value === signingUp) return;
  signingUp = value;
  for (const fn of [...subscribers]) fn();
}

export function subscribeSigningUp(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useSigningUp(): boolean {
  return useSyncExternalStore(subscribeSigningUp, isSigningUp);
}
