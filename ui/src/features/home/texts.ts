// The home page's rules: greeting, starters, today's tiles, the away summary
// and the request cards' words. Times are Unix seconds.
import type { Json } from "../../api";
import type { NeedLike } from "../../kit/page/approvals";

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

const WEEKDAYS = "日一二三四五六";

export function dateLine(d: Date): string {
  return `${d.getMonth() + 1}月${d.getDate()}日，星期${WEEKDAYS[d.getDay()]}`;
}

export function sleepValue(hours: number): string {
  const minutes = Math.round(hours * 60);
  return `${Math.floor(minutes / 60)}:${String(minutes % 60).padStart(2, "0")}`;
}

export function sleepNote(delta: number | null): { text: string; warn: boolean } {
  if (delta === null) return { text: "昨晚", warn: false };
  if (delta < -0.5) return { text: `少 ${Math.abs(delta).toFixed(1)} 小时`, warn: true };
  if (delta > 0.5) return { text: `多 ${delta.toFixed(1)} 小时`, warn: false };
  return { text: "跟平时差不多", warn: false };
}

export function weatherValue(temp: unknown): string {
  return typeof temp === "number" && Number.isFinite(temp) ? `${Math.round(temp)}°` : "—";
}

export function weatherNote(weather: Json): string {
  return typeof weather.rain === "number" && weather.rain >= 50 ? "可能有雨" : String(weather.text ?? "");
}

// "刚才" under an hour, "这 <h> 小时" under a day, else "这 <d> 天".
export function periodText(since: number, until: number): string {
  const span = Math.max(0, until - since);
  if (span < 3600) return "刚才";
  if (span < 86400) return `这 ${Math.round(span / 3600)} 小时`;
  return `这 ${Math.round(span / 86400)} 天`;
}

export function awaySummary(away: Json | undefined, waiting: number): string {
  if (!away) return ASK_LINE;
  const done = typeof away.done === "number" ? away.done : 0;
  if (done === 0 && waiting === 0) return `你不在的时候一切安静。${ASK_LINE}`;
  const since = Number(away.since);
  const until = Number(away.until);
  const tail = waiting > 0 ? `，还有 ${waiting} 件等你拍板。` : "。";
  return `你不在的${periodText(since, until)}，办完了 ${done} 件事${tail}`;
}

export interface RequestLike extends NeedLike {
  title?: unknown;
  draft?: unknown;
  questions?: unknown;
}

export function actionText(need: RequestLike): string {
  if (need.type !== "approval") return "去处理";
  if (need.kind === "send") return "批准并发送";
  if (need.kind === "spend") return "可以，下单";
  return "批准";
}
