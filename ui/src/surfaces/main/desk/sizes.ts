// The desk's stored sizes and the right panel's drag rules.
import { leftWidth, readSplit, saveSplit, splitOffered } from "../../../lib/split";

export { leftWidth, readSplit, saveSplit, splitOffered };

export const SIDEBAR_KEY = "tovix.sidebarWidth";
export const SIDEBAR_DEFAULT = 262;
export const SIDEBAR_MIN = 220;
export const SIDEBAR_MAX = 420;
export const FOLDED_STRIP = 28;
export const STAGE_WIDTH = 380;
export const DRAG_START_PX = 4;

export const clampSidebar = (w: number): number => Math.round(Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, w)));

export function readSidebarWidth(): number {
  try {
    const raw = localStorage.getItem(SIDEBAR_KEY);
    const v = Number(raw);
    return raw !== null && raw.trim() !== "" && Number.isFinite(v) ? clampSidebar(v) : SIDEBAR_DEFAULT;
  } catch {
    return SIDEBAR_DEFAULT;
  }
}

export function saveSidebarWidth(w: number): void {
  try {
    localStorage.setItem(SIDEBAR_KEY, String(clampSidebar(w)));
  } catch {
    // Kept for this page only.
  }
}

// The widths of the main column and the right side for a chat area `total` wide.
export function deskWidths(
  total: number,
  o: { panel: boolean; folded: boolean; stage: boolean; split: number },
): { main: number; side: number } {
  const present = o.panel || o.stage;
  if (present && o.folded) return { main: total - FOLDED_STRIP, side: 0 };
  if (o.panel && splitOffered(total)) {
    const main = leftWidth(o.split, total);
    return { main, side: total - main - 1 };
  }
  if (o.stage) return { main: total - STAGE_WIDTH, side: STAGE_WIDTH - 1 };
  return { main: total, side: 0 };
}

// Where a drag of the handle ends: the panel closes (and the old share stays)
// when it would be narrower than 420 px or 18 % of the width; else the clamped share.
export function releaseShare(share: number, total: number): { close: true } | { close: false; share: number } {
  const panel = total - share * total;
  if (panel < Math.max(420, 0.18 * total)) return { close: true };
  return { close: false, share: leftWidth(share, total) / total };
}

// The count on the chat place's badge.
export const badgeText = (n: number): string => (n > 99 ? "99+" : String(n));
