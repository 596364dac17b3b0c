// The right panel's split between the page and the panel.

export const SPLIT_KEY = "tovix.panelSplit";
const LEFT_MIN = 380;
const RIGHT_MIN = 420;

export function splitOffered(total: number): boolean {
  return total >= 800;
}

export function leftWidth(ratio: number, total: number): number {
  return Math.min(Math.max(ratio * total, LEFT_MIN), Math.max(LEFT_MIN, total - RIGHT_MIN));
}

export function readSplit(): number {
  try {
    const v = Number(localStorage.getItem(SPLIT_KEY));
    return localStorage.getItem(SPLIT_KEY) !== null && Number.isFinite(v) && v > 0 && v < 1 ? v : 0.5;
  } catch {
    return 0.5;
  }
}

export function saveSplit(ratio: number): void {
  if (!Number.isFinite(ratio) || ratio <= 0 || ratio >= 1) return;
  try {
    localStorage.setItem(SPLIT_KEY, String(ratio));
  } catch {
    // Kept for this page only.
  }
}
