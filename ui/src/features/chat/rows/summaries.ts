// Small summaries of a chat for the assistant's side panel and the desk: the
// last exchange, whether a text is short and plain, the chat a reply went to,
// and which right panel gives way to a newly requested one.
import type { Message, Step } from "../view";
import { viaShort } from "./labels";

// Rows that are not part of an exchange.
const ASIDE = new Set(["compacted", "topic", "digest", "project", "changes", "body", "ui_ask", "decision"]);

export interface Exchange {
  // "〔微信 · 装修群〕" for a channel message, else "你："; null when the text stands alone.
  who: string | null;
  said: string | null;
  reply: string;
  seq: number | null;
}

const textOf = (m: Message | undefined) => (typeof m?.text === "string" ? m.text : "");
const atOf = (m: Message) => (typeof m.at === "number" ? m.at : 0);

export function lastExchange(messages: readonly Message[]): Exchange | null {
  const list = messages.filter((m) => !(typeof m.kind === "string" && ASIDE.has(m.kind)));
  if (list.length === 0) return null;
  let asked = -1;
  for (let i = list.length - 1; i >= 0 && asked < 0; i--)
    if (list[i].author === "you" || list[i].kind === "dispatch") asked = i;
  if (asked < 0) return { who: null, said: null, reply: textOf(list[list.length - 1]), seq: null };
  const q = list[asked];
  const replies = list.slice(asked + 1).filter((m) => m.author !== "you" && m.pending !== true);
  const plain = replies.find((m) => !m.kind) ?? replies[0];
  const last = replies[replies.length - 1];
  if (last && plain && atOf(last) > atOf(plain)) {
    const first = replies.find((m) => atOf(m) === atOf(last)) ?? last;
    return { who: null, said: null, reply: textOf(first), seq: first.seq };
  }
  const channel = q.author === "you" ? viaShort(q.via) : null;
  const group = typeof q.viaGroup === "string" && q.viaGroup ? ` · ${q.viaGroup}` : "";
  return {
    who: channel ? `〔${channel}${group}〕` : "你：",
    said: textOf(q),
    reply: textOf(plain),
    seq: plain ? plain.seq : null,
  };
}

const MARKDOWN_LINE = /^\s*(#|>|\||[-*+] |\d+[.)] )/;

// Short and plain: at most 60 characters on lines that read as prose, none empty.
export function isShortPlain(text: string): boolean {
  const t = text.trim();
  if (t === "" || Array.from(t).length > 60 || t.includes("```")) return false;
  return t.split("\n").every((line) => line.trim() !== "" && !MARKDOWN_LINE.test(line));
}

// The chat the reply went to: that of the last `say_to` step from `seq` on.
export function replyChat(messages: readonly Message[], seq: number): string | null {
  let found: string | null = null;
  for (const m of messages) {
    if (m.seq < seq || !Array.isArray(m.events)) continue;
    for (const s of m.events as (Step & { tool?: unknown })[])
      if (s.tool === "say_to" && typeof s.data?.chat === "string") found = s.data.chat;
  }
  return found;
}

const RANK: Readonly<Record<string, number>> = { takeover: 2, web: 1 };
const rank = (panel: string) => RANK[panel] ?? 0;

// Whether a newly requested right panel takes the place of the open one.
export function panelGivesWay(open: string | null, wanted: string): boolean {
  return open === null || (open !== wanted && rank(wanted) >= rank(open));
}
