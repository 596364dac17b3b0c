// The Escape-key stack: Escape closes only the layer that registered last.
import { useEffect, useRef } from "react";

interface Entry {
  close: () => void;
}

const stack: Entry[] = [];
let installed = false;

export function isComposing(
  e: KeyboardEvent | { isComposing?: boolean; keyCode?: number; nativeEvent?: KeyboardEvent },
): boolean {
  const native = "nativeEvent" in e && e.nativeEvent ? e.nativeEvent : (e as KeyboardEvent);
  return Boolean(native.isComposing) || native.keyCode === 229;
}

function onKey(e: KeyboardEvent): void {
  if (e.key !== "Escape" || isComposing(e) || stack.length === 0) return;
  const target = e.target;
  if (target instanceof Element && target.closest("[data-remote-keys]")) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  stack[stack.length - 1].close();
}

// Registers a close handler; the returned function removes this registration.
export function pushEscape(close: () => void): () => void {
  if (!installed) {
    installed = true;
    window.addEventListener("keydown", onKey, true);
  }
  const entry: Entry = { close };
  stack.push(entry);
  return () => {
    const at = stack.lastIndexOf(entry);
    if (at >= 0) stack.splice(at, 1);
  };
}

export function escapeDepth(): number {
  return stack.length;
}

// Registers while `active`; the latest `close` is always the one called.
export function useEscape(close: () => void, active = true): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => (active ? pushEscape(() => latest.current()) : undefined), [active]);
}
