// The start of the period the away summary covers. "tovix.left" holds when
// the window was last hidden, "tovix.awaySince" the start shown; both whole
// seconds. A window hidden for more than ten minutes starts a new period at
// the moment it was hidden (a week back at most).
import { useEffect, useState } from "react";

const LEFT = "tovix.left";
const SINCE = "tovix.awaySince";
const DAY = 86_400;
const NEW_PERIOD_AFTER = 600;

function readSeconds(key: string): number | null {
  try {
    const raw = localStorage.getItem(key);
    if (raw === null) return null;
    const v = Number(raw);
    return Number.isFinite(v) && v > 0 ? v : null;
  } catch {
    return null;
  }
}

function store(key: string, value: number): void {
  try {
    localStorage.setItem(key, String(Math.floor(value)));
  } catch {
    // Storage refused: the period lasts for this page only.
  }
}

export function awayStart(now: number): number {
  const left = readSeconds(LEFT);
  let since: number;
  if (left !== null && now - left > NEW_PERIOD_AFTER) since = Math.max(left, now - 7 * DAY);
  else since = readSeconds(SINCE) ?? now - DAY;
  since = Math.floor(since);
  store(SINCE, since);
  return since;
}

export function markLeft(now: number): void {
  store(LEFT, now);
}

const nowSeconds = () => Math.floor(Date.now() / 1000);

// The period's start, recomputed whenever the page becomes visible.
export function useAwaySince(): number {
  // The stored period from the first render, so the summary is never read for a guessed one first.
  const [since, setSince] = useState(() => awayStart(nowSeconds()));
  useEffect(() => {
    const seen = () => {
      if (document.visibilityState === "hidden") markLeft(nowSeconds());
      else setSince(awayStart(nowSeconds()));
    };
    const hide = () => markLeft(nowSeconds());
    setSince(awayStart(nowSeconds()));
    document.addEventListener("visibilitychange", seen);
    window.addEventListener("pagehide", hide);
    return () => {
      document.removeEventListener("visibilitychange", seen);
      window.removeEventListener("pagehide", hide);
    };
  }, []);
  return since;
}
