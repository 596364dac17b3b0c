// Texts and rules of approval cards, shared by the board, the tray, the pet
// and the toasts.

export interface NeedLike {
  id: string;
  type?: string;
  kind?: string;
  draft?: unknown;
  org?: unknown;
  status?: string;
  reason?: string;
  scope?: unknown;
}

// The short phrase that names a need everywhere: first match wins.
export function needLabel(need: NeedLike): string {
  if (need.type === "question") return "有个问题";
  if (need.type === "handover") return "要你来";
  const scope = Array.isArray(need.scope) ? need.scope.filter((s): s is string => typeof s === "string") : [];
  if (scope.some((s) => s.startsWith("hand_") && s.includes("__screen_"))) return "要操作电脑";
  if (scope.some((s) => s.startsWith("hand_"))) return "要在电脑上做";
  switch (need.kind) {
    case "spend":
      return "要花钱";
    case "send":
      return "要对外发送";
    case "delete":
      return "要删除";
    case "tool":
    case "skill":
      return "要用工具";
    case "hire":
      return "要招人";
    default:
      return "需要批准";
  }
}

export function waitingLabel(text: string | number): string {
  return `等你 ${text}`;
}

export function decisionsLabel(count: number): string {
  return `${count} 件等你拍板`;
}

// An amount in cents: "¥12" when whole, else "¥12.50".
export function money(cents: number): string {
  const yuan = cents / 100;
  return Number.isInteger(yuan) ? `¥${yuan}` : `¥${yuan.toFixed(2)}`;
}

const ACTION_WORDS: Record<string, string> = { order: "下这一单", publish: "发出去这一条" };

export function actionWord(action: string): string {
  return Object.hasOwn(ACTION_WORDS, action) ? ACTION_WORDS[action] : action;
}

// An approval to send or spend, or one that carries a draft or an organisation
// draft: read in full, never decided from a toast, held before it is sent.
export function isWeighty(need: NeedLike): boolean {
  return (
    need.type === "approval" &&
    (need.kind === "send" || need.kind === "spend" || Boolean(need.draft) || Boolean(need.org))
  );
}

export function closedLabel(status: string | undefined, reason?: string): string | null {
  if (status === "withdrawn") return "已撤回";
  if (status === "expired") return reason === "replaced" || reason === "stopped" ? "已作废" : "已过期";
  return null;
}

export const APPROVAL_POLICIES: readonly { id: "all" | "spend_and_irreversible"; label: string }[] = [
  { id: "all", label: "每次都问" },
  { id: "spend_and_irreversible", label: "危险的才问" },
];

// The first item after `givenId` (wrapping round, the given item last) that
// `excluded` does not rule out; null when all are ruled out.
export function nextItem<T extends { id: string }>(
  list: readonly T[],
  givenId: string | null,
  excluded: (item: T) => boolean,
): T | null {
  if (list.length === 0) return null;
  const at = givenId === null ? -1 : list.findIndex((x) => x.id === givenId);
  for (let k = 1; k <= list.length; k++) {
    const item = list[(at + k + list.length) % list.length];
    if (!excluded(item)) return item;
  }
  return null;
}

// The page-wide focus chain: the card to focus and how to move on.
export interface FocusChain {
  at: string | null;
  next: (() => void) | null;
}
export const focusChain: FocusChain = { at: null, next: null };

const FIRST_CONTROL = '[tabindex="-1"], input[type="radio"], input[type="checkbox"], input';

// Scrolls a card to the centre and focuses it, or its first control.
export function bringIntoView(card: HTMLElement): void {
  card.scrollIntoView?.({ block: "center" });
  const focusable =
    card.tabIndex >= 0 || card.hasAttribute("tabindex") ? card : card.querySelector<HTMLElement>(FIRST_CONTROL);
  focusable?.focus({ preventScroll: true });
}
