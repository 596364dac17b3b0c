// The mail page's pure rules: list times, view titles, flag colours, the
// drafts of replies and forwards, inline images of a body and the check of
// the Outlook authorisation's callback address.
import type { Draft, MailAccount, MailMessage } from "./types";

export const FLAG_COLOURS: readonly { name: string; hex: string }[] = [
  { name: "红", hex: "#C9302A" },
  { name: "橙", hex: "#D9731F" },
  { name: "黄", hex: "#C99A0E" },
  { name: "绿", hex: "#2E8F58" },
  { name: "蓝", hex: "#3B6FD8" },
  { name: "紫", hex: "#7E52C8" },
  { name: "灰", hex: "#737373" },
];
export const STAR_COLOUR = "#B7791F";
export const DEFAULT_ACCOUNT_COLOUR = "#3B6FD8";

// Colour 1-7, else undefined.
export const flagColour = (index: number) => FLAG_COLOURS[index - 1];

const two = (n: number) => String(n).padStart(2, "0");
const WEEKDAYS = "日一二三四五六";
const dayNumber = (d: Date) => Math.floor(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000);

// The time of a message in the list (`at` in Unix seconds), in the page's time zone.
export function listTime(at: number, now: Date = new Date()): string {
  const d = new Date(at * 1000);
  const hm = `${two(d.getHours())}:${two(d.getMinutes())}`;
  const days = dayNumber(now) - dayNumber(d);
  if (days === 0) return hm;
  if (days === 1) return `昨天 ${hm}`;
  if (days > 1 && days < 7) return `周${WEEKDAYS[d.getDay()]} ${hm}`;
  const md = `${d.getMonth() + 1}月${d.getDate()}日`;
  return d.getFullYear() === now.getFullYear() ? md : `${d.getFullYear()}年${md}`;
}

export type MailView =
  | { kind: "all" | "starred" | "flagged" | "important" | "bulk" }
  | { kind: "folder"; account: string; role: string }
  | { kind: "drafts"; account: string };

export const OVERVIEW_TITLES = {
  all: "全部邮箱",
  starred: "星标",
  flagged: "旗子",
  important: "要紧的",
  bulk: "订阅和通知",
} as const;

export const FOLDER_TITLES: Readonly<Record<string, string>> = {
  inbox: "收件箱",
  sent: "已发送",
  archive: "归档",
  junk: "垃圾邮件",
  trash: "已删除",
};

export const accountName = (a: MailAccount | undefined) => a?.label || a?.address || "这个邮箱";

export function viewTitle(view: MailView, accounts: readonly MailAccount[]): string {
  if (view.kind === "folder" || view.kind === "drafts") {
    const name = accountName(accounts.find((a) => a.id === view.account));
    return `${name}的${view.kind === "drafts" ? "草稿" : (FOLDER_TITLES[view.role] ?? view.role)}`;
  }
  return OVERVIEW_TITLES[view.kind];
}

export const sameView = (a: MailView, b: MailView) => JSON.stringify(a) === JSON.stringify(b);

// The list request of a view (without paging); the filter is "all", "unseen" or "starred".
export function listRequest(view: MailView, filter: string, q: string): Record<string, unknown> {
  const r: Record<string, unknown> = {};
  if (view.kind === "folder") Object.assign(r, { account: view.account, folder: view.role });
  else if (view.kind === "important" || view.kind === "bulk" || (view.kind === "all" && !q.trim())) r.folder = "inbox";
  else if (view.kind === "starred") r.starred = true;
  else if (view.kind === "flagged") r.color = 0;
  if (filter === "unseen") r.unseen = true;
  if (filter === "starred") r.starred = true;
  if (q.trim()) r.q = q.trim();
  return r;
}

// The display name of "名字 <addr>" without its address.
export function displayName(from: string): string {
  const name = from
    .replace(/<[^>]*>/g, "")
    .replace(/"/g, "")
    .trim();
  return name || from.trim();
}

export function replyDraft(m: MailMessage): Draft {
  return {
    kind: "reply",
    account: m.account,
    replyTo: m.id,
    to: m.fromAddr,
    cc: "",
    subject: /^re:/i.test(m.subject) ? m.subject : `Re: ${m.subject}`,
    body: "",
  };
}

export function forwardDraft(m: MailMessage, text: string): Draft {
  const when = new Date(m.at * 1000).toLocaleString("zh-CN");
  const head = [
    "---------- 转发的邮件 ----------",
    `发件人：${m.from}`,
    `时间：${when}`,
    `主题：${m.subject}`,
    `收件人：${m.to}`,
  ].join("\n");
  return {
    kind: "forward",
    account: m.account,
    replyTo: null,
    to: "",
    cc: "",
    subject: `Fwd: ${m.subject}`,
    body: `\n\n${head}\n\n${text}`,
  };
}

// New mail from the current account, else the first; null without accounts.
export function newDraft(accounts: readonly MailAccount[], current: string | null): Draft | null {
  const account = accounts.find((a) => a.id === current) ?? accounts[0];
  return account ? { kind: "new", account: account.id, to: "", cc: "", subject: "", body: "" } : null;
}

export const draftWord = (d: Pick<Draft, "kind">) => (d.kind === "reply" ? "回信" : "邮件");

const INLINE = /\ssrc\s*=\s*["']?(data:image\/(?:png|gif|jpeg|webp);base64,[A-Za-z0-9+/=\s]+)/gi;

// The data: images (PNG, GIF, JPEG, WebP) a stored HTML body shows, in order, each once.
export function inlineImages(html: string | undefined): string[] {
  if (!html) return [];
  const out: string[] = [];
  for (const m of html.matchAll(INLINE)) {
    const uri = m[1].replace(/\s+/g, "");
    if (!out.includes(uri)) out.push(uri);
  }
  return out;
}

// Up to 4 letters of a file's extension, upper-cased; "附件" without one.
export function attachmentBadge(name: string | undefined): string {
  const m = /\.([A-Za-z0-9]{1,4})$/.exec(name ?? "");
  return m ? m[1].toUpperCase() : "附件";
}

// The query of the Outlook authorisation's callback when it came back where it
// should: tovix://mail-oauth, or http(s) on localhost with the path /mail-oauth.
export function oauthCallback(address: string): Record<string, string> | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const own =
    url.protocol === "tovix:"
      ? url.host === "mail-oauth" && (url.pathname === "" || url.pathname === "/")
      : (url.protocol === "http:" || url.protocol === "https:") &&
        url.hostname === "localhost" &&
        url.pathname === "/mail-oauth";
  return own ? Object.fromEntries(url.searchParams) : null;
}
