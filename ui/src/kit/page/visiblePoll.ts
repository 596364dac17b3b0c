// Calls back with a value at once, every interval, when the window gains
// focus and when the document becomes visible, but only while the document
// is visible and has focus.
import { useEffect, useRef } from "react";

// Whether the window is both visible and focused.
export function windowSeen(): boolean {
  return document.visibilityState === "visible" && document.hasFocus();
}

export function useVisiblePoll<T>(value: T | null | undefined, callback: (value: T) => void, interval = 20000): void {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    if (value === null || value === undefined) return;
    const tick = () => {
      if (windowSeen()) latest.current(value);
    };
    tick();
    const handle = setInterval(tick, interval);
    const onVisible = () => {
      if (document.visibilityState === "visible") tick();
    };
    window.addEventListener("focus", tick);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(handle);
      window.removeEventListener("focus", tick);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [value, interval]);
}
