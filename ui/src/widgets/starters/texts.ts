// The starters of an empty chat and the home page: the greeting by the hour,
// the cloud's suggestions and the defaults that fill up to four.
import type { Json } from "../../api";

const str = (v: unknown) => (typeof v === "string" ? v : "");
const list = (v: unknown) => (Array.isArray(v) ? (v as Json[]) : []);

export function greeting(hour: number): string {
  if (hour < 5) return "夜深了";
  if (hour < 11) return "早上好";
  if (hour < 14) return "中午好";
  if (hour < 18) return "下午好";
  return "晚上好";
}

export function greetingLine(hour: number, name: string): string {
  return name ? `${greeting(hour)}，${name}。` : `${greeting(hour)}。`;
}

export const ASK_LINE = "今天想让它办点什么？";

export interface Starter {
  title: string;
  prompt: string;
}

const DEFAULT_STARTERS: readonly Starter[] = [
  { title: "订张演出票", prompt: "帮我订两张这个周末的演出票" },
  { title: "整理发票", prompt: "帮我把这个月的发票整理一下" },
  { title: "写周报", prompt: "帮我写这周的周报" },
  { title: "过一遍邮件", prompt: "帮我把要紧的邮件过一遍" },
];

// The first three suggestions, then the defaults whose titles are not there yet; four at most.
export function starters(suggestions: readonly Starter[]): Starter[] {
  const out = suggestions.slice(0, 3);
  for (const d of DEFAULT_STARTERS) {
    if (out.length >= 4) break;
    if (!out.some((s) => s.title === d.title)) out.push(d);
  }
  return out;
}

export interface Suggestion extends Starter {
  id: string;
  why?: string;
}

// The cloud's suggestions with an id and a title; prompt and reason may be empty.
export function suggestionsOf(data: Json | undefined): Suggestion[] {
  return list(data?.items)
    .filter((s) => typeof s.id === "string" && typeof s.title === "string")
    .map((s) => ({ id: String(s.id), title: String(s.title), prompt: str(s.prompt), why: str(s.why) }));
}
