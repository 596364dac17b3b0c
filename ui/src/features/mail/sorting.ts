// The assistant's sorting of the mail ("要紧的", "订阅和通知", the gist shown
// in a row) and the counts the side column and the list show.
import { FLAG_COLOURS, type MailView } from "./texts";
import type { Judgement, MailMessage } from "./types";
import type { MailData } from "./useMail";

export const judgementKey = (account: string, messageId: string | undefined) => `${account}\n${messageId ?? ""}`;

export function judgementsOf(items: readonly Judgement[] | undefined): Map<string, Judgement> {
  return new Map((items ?? []).map((j) => [judgementKey(j.account, j.messageId), j]));
}

// The messages of a view once the assistant's sorting is applied.
export function viewItems(
  view: MailView,
  items: readonly MailMessage[],
  judged: Map<string, Judgement>,
): MailMessage[] {
  const important = (m: MailMessage) => judged.get(judgementKey(m.account, m.messageId))?.important === true;
  if (view.kind === "important") return items.filter(important);
  if (view.kind === "bulk") return items.filter((m) => m.junk === true);
  return [...items];
}

// Unread messages of the folders of a role, of one account or all.
export function unreadOf(data: MailData, account?: string, role = "inbox"): number {
  return (data.folders.data?.folders ?? [])
    .filter((f) => f.role === role && (account === undefined || f.account === account))
    .reduce((n, f) => n + (f.unread || 0), 0);
}

// Messages per flag colour, from `colors` as a list or as an object keyed 1…n.
export function colourCounts(colors: unknown): number[] {
  if (Array.isArray(colors)) return FLAG_COLOURS.map((_, i) => Number(colors[i + 1] ?? colors[i] ?? 0) || 0);
  const o = (colors && typeof colors === "object" ? colors : {}) as Record<string, number>;
  return FLAG_COLOURS.map((_, i) => Number(o[String(i + 1)] ?? 0) || 0);
}
