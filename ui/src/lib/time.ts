// Chinese time, duration and size texts. Times are Unix seconds; `now`
// defaults to the current time. No locale formatting: the program's web view
// and the test engines ship different locale data.

export type Time = number | null | undefined;

export function nowSeconds(): number {
  return Date.now() / 1000;
}

function given(t: Time): t is number {
  return typeof t === "number" && Number.isFinite(t) && t > 0;
}

export function age(t: Time, now = nowSeconds()): string {
  if (!given(t)) return "";
  const a = Math.max(0, now - t);
  if (a < 45) return "刚刚";
  if (a < 3600) return `${Math.round(a / 60)} 分钟前`;
  if (a < 86400) return `${Math.round(a / 3600)} 小时前`;
  return `${Math.round(a / 86400)} 天前`;
}

export function until(t: Time, now = nowSeconds()): string {
  if (!given(t)) return "";
  const d = t - now;
  if (d < 60) return "马上";
  if (d < 3600) return `${Math.round(d / 60)} 分钟后`;
  if (d < 86400) return `${Math.round(d / 3600)} 小时后`;
  return `${Math.round(d / 86400)} 天后`;
}

export function deletionDay(t: number, now = nowSeconds()): string {
  const n = Math.ceil((t - now) / 86400);
  return n > 0 ? `${n} 天后彻底删除` : "今天彻底删除";
}

export function duration(seconds: number): string {
  if (!Number.isFinite(seconds)) return "";
  const s = Math.round(seconds);
  if (s < 1) return "";
  if (s < 60) return `${s} 秒`;
  if (s < 3600) {
    const m = Math.floor(s / 60);
    const r = s % 60;
    return r === 0 ? `${m} 分` : `${m} 分 ${r} 秒`;
  }
  let h = Math.floor(s / 3600);
  let m = Math.round((s % 3600) / 60);
  // 59.5 minutes and more round up into the next hour.
  if (m === 60) {
    h += 1;
    m = 0;
  }
  return m === 0 ? `${h} 小时` : `${h} 小时 ${m} 分`;
}

const two = (n: number) => String(n).padStart(2, "0");
const WEEKDAYS = "日一二三四五六";

function local(t: number): Date {
  return new Date(t * 1000);
}

export function clock(t: Time): string {
  if (!given(t)) return "";
  const d = local(t);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
}

// Calendar days from the day of `t` to the day of `now`.
export function daysBetween(t: number, now: number): number {
  const a = local(t);
  const b = local(now);
  const dayA = new Date(a.getFullYear(), a.getMonth(), a.getDate()).getTime();
  const dayB = new Date(b.getFullYear(), b.getMonth(), b.getDate()).getTime();
  return Math.round((dayB - dayA) / 86400000);
}

function monthDay(d: Date): string {
  return `${d.getMonth() + 1}/${d.getDate()}`;
}

export function dayClock(t: Time, now = nowSeconds()): string {
  if (!given(t)) return "";
  const days = daysBetween(t, now);
  if (days <= 0) return clock(t);
  if (days === 1) return `昨天 ${clock(t)}`;
  const d = local(t);
  const date = d.getFullYear() === local(now).getFullYear() ? monthDay(d) : `${d.getFullYear()}/${monthDay(d)}`;
  return `${date} ${clock(t)}`;
}

export function shortDay(t: Time, now = nowSeconds()): string {
  if (!given(t)) return "";
  const days = daysBetween(t, now);
  if (days <= 0) return clock(t);
  if (days === 1) return "昨天";
  if (days < 7) return `周${WEEKDAYS[local(t).getDay()]}`;
  return monthDay(local(t));
}

export function longDate(t: number): string {
  const d = local(t);
  return `${d.getFullYear()} 年 ${d.getMonth() + 1} 月 ${d.getDate()} 日 周${WEEKDAYS[d.getDay()]}`;
}

export function todayOrDate(t: Time, now = nowSeconds()): string {
  if (!given(t)) return "";
  return daysBetween(t, now) === 0 ? clock(t) : monthDay(local(t));
}

export function monthDayClock(t: Time): string {
  if (!given(t)) return "";
  return `${monthDay(local(t))} ${clock(t)}`;
}

// The seq of each message that begins a new calendar day after the first day.
export function dayBreaks(messages: readonly { seq: number; at?: number | null }[]): Set<number> {
  const out = new Set<number>();
  let last: string | null = null;
  for (const m of messages) {
    if (!given(m.at)) continue;
    const d = local(m.at);
    const day = `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
    if (last !== null && day !== last) out.add(m.seq);
    last = day;
  }
  return out;
}

function oneDecimal(v: number): string {
  const s = v.toFixed(1);
  return s.endsWith(".0") ? s.slice(0, -2) : s;
}

export function sizeText(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1024)
    return `${Number.isFinite(bytes) ? Math.max(0, Math.round(bytes)) : 0} B`;
  if (bytes < 1024 ** 2) return `${oneDecimal(bytes / 1024)} KB`;
  if (bytes < 1024 ** 3) return `${oneDecimal(bytes / 1024 ** 2)} MB`;
  return `${oneDecimal(bytes / 1024 ** 3)} GB`;
}
