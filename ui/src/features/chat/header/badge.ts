// The mascot button's badge: how many items wait for the user (1 to 9, then
// "9+"), else "!" while the assistant reaches out or asks for a hand-over.
export interface BadgeInput {
  waiting: number;
  // The assistant's status is "reaching", or a hand-over waits.
  calling: boolean;
}

export interface Badge {
  text: string | null;
  // What follows "打开 Tovix 助手，" in the accessible label.
  spoken: string | null;
}

export function mascotBadge({ waiting, calling }: BadgeInput): Badge {
  const n = Number.isFinite(waiting) ? Math.max(0, Math.floor(waiting)) : 0;
  if (n > 0) return { text: n > 9 ? "9+" : String(n), spoken: `${n} 件等你拍板` };
  if (calling) return { text: "!", spoken: "有事找你" };
  return { text: null, spoken: null };
}

export const MASCOT_LABEL = "打开 Tovix 助手";

export function mascotLabel(badge: Badge): string {
  return badge.spoken ? `${MASCOT_LABEL}，${badge.spoken}` : MASCOT_LABEL;
}

export function mascotTooltip(inApp: boolean): string {
  return inApp ? `${MASCOT_LABEL} Ctrl+Shift+A · 拖出窗口就是桌宠` : `${MASCOT_LABEL} Ctrl+Shift+A`;
}
