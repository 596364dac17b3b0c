// The home page's rules: today's tiles, the away summary and the request
// cards' words (the greeting and starters are widgets/starters). Times are Unix seconds.
import type { Json } from "../../api";
import type { NeedLike } from "../../kit/page/approvals";
import { ASK_LINE } from "../../widgets/starters/texts";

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
