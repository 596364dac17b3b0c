// Dates are wall-clock texts "YYYY-MM-DD" with an optional " HH:MM[:SS]" (or
// "T"), computed as if they were UTC. Years 0-99 go through setUTCFullYear,
// since Date.UTC would read them as 19xx.
import { unsupportedZone } from "../texts";
import { isInt, type LibContext, type Module, type Value } from "./values";

export const DEFAULT_TZ = "Asia/Shanghai";

const ZONES: Record<string, number> = {
  "Asia/Shanghai": 480,
  "Asia/Chongqing": 480,
  "Asia/Hong_Kong": 480,
  "Asia/Macau": 480,
  "Asia/Taipei": 480,
  "Asia/Singapore": 480,
  "Asia/Tokyo": 540,
  "Asia/Seoul": 540,
  UTC: 0,
  "Etc/UTC": 0,
  GMT: 0,
};

export class ZoneError extends Error {
  constructor(zone: string) {
    super(unsupportedZone(zone));
    this.name = "ZoneError";
  }
}

// Minutes east of UTC; throws for a zone that is neither named here nor a fixed offset.
export function zone_offset(zone: string): number {
  if (Object.hasOwn(ZONES, zone)) return ZONES[zone];
  const m = /^([+-])(\d{2}):?(\d{2})$/.exec(zone);
  if (!m || Number(m[3]) >= 60) throw new ZoneError(zone);
  return (m[1] === "-" ? -1 : 1) * (Number(m[2]) * 60 + Number(m[3]));
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const FIXED: Record<string, number> = { week: 7 * DAY, day: DAY, hour: HOUR, minute: MINUTE, second: 1000 };

const days_in = (year: number, month: number) => {
  const d = new Date(0);
  d.setUTCFullYear(year, month, 0);
  return d.getUTCDate();
};

function utc(y: number, mo: number, d: number, h = 0, mi = 0, s = 0): number {
  const t = new Date(0);
  t.setUTCFullYear(y, mo - 1, d);
  t.setUTCHours(h, mi, s, 0);
  return t.getTime();
}

interface When {
  ms: number;
  time: boolean;
}

export function parse_date(v: Value): When | null {
  if (typeof v !== "string") return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2}))?)?$/.exec(v);
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const [h, mi, s] = [Number(m[4] ?? 0), Number(m[5] ?? 0), Number(m[6] ?? 0)];
  if (mo < 1 || mo > 12 || d < 1 || d > days_in(y, mo) || h >= 24 || mi >= 60 || s >= 60) return null;
  return { ms: utc(y, mo, d, h, mi, s), time: m[4] !== undefined };
}

const pad = (n: number, width: number) => String(n).padStart(width, "0");

export function format_date(ms: number, time: boolean): string | null {
  if (!Number.isFinite(ms)) return null;
  const t = new Date(ms);
  if (Number.isNaN(t.getTime())) return null;
  const y = t.getUTCFullYear();
  if (y < 0 || y > 9999) return null;
  const date = `${pad(y, 4)}-${pad(t.getUTCMonth() + 1, 2)}-${pad(t.getUTCDate(), 2)}`;
  if (!time && ms % DAY === 0) return date;
  const s = t.getUTCSeconds();
  return `${date} ${pad(t.getUTCHours(), 2)}:${pad(t.getUTCMinutes(), 2)}${s ? ":" + pad(s, 2) : ""}`;
}

// The wall clock of the program's zone, to the minute.
const wall_now = (ctx: LibContext) => Math.floor((ctx.now() + zone_offset(ctx.tz) * MINUTE) / MINUTE) * MINUTE;

function add(date: Value, amount: Value, unit: Value = "day"): string | null {
  const w = parse_date(date);
  if (!w || !isInt(amount) || typeof unit !== "string") return null;
  if (unit === "month" || unit === "year") {
    const t = new Date(w.ms);
    const total = t.getUTCFullYear() * 12 + t.getUTCMonth() + amount * (unit === "year" ? 12 : 1);
    const y = Math.floor(total / 12);
    const mo = total - y * 12;
    t.setUTCFullYear(y, mo, Math.min(t.getUTCDate(), days_in(y, mo + 1)));
    return format_date(t.getTime(), w.time);
  }
  if (!Object.hasOwn(FIXED, unit)) return null;
  return format_date(w.ms + amount * FIXED[unit], w.time);
}

// Whole calendar months from a to b when b is not before a.
function months_forward(a: number, b: number): number {
  const x = new Date(a);
  const y = new Date(b);
  let months = (y.getUTCFullYear() - x.getUTCFullYear()) * 12 + (y.getUTCMonth() - x.getUTCMonth());
  const into = (t: Date) => t.getTime() - utc(t.getUTCFullYear(), t.getUTCMonth() + 1, 1);
  if (into(y) < into(x)) months--;
  return months;
}

function diff(a: Value, b: Value, unit: Value = "day"): number | null {
  const x = parse_date(a);
  const y = parse_date(b);
  if (!x || !y || typeof unit !== "string") return null;
  if (unit === "month" || unit === "year") {
    const months = y.ms >= x.ms ? months_forward(x.ms, y.ms) : -months_forward(y.ms, x.ms);
    return (unit === "year" ? Math.trunc(months / 12) : months) || 0;
  }
  if (!Object.hasOwn(FIXED, unit)) return null;
  return Math.trunc((y.ms - x.ms) / FIXED[unit]) || 0;
}

const WEEKDAYS = "一二三四五六日";
const weekday_of = (ms: number) => ((new Date(ms).getUTCDay() + 6) % 7) + 1;

function fmt(date: Value, pattern: Value = "yyyy-MM-dd"): string | null {
  const w = parse_date(date);
  if (!w || typeof pattern !== "string") return null;
  const t = new Date(w.ms);
  const fields: Record<string, number> = {
    M: t.getUTCMonth() + 1,
    d: t.getUTCDate(),
    H: t.getUTCHours(),
    m: t.getUTCMinutes(),
    s: t.getUTCSeconds(),
  };
  let out = "";
  let i = 0;
  while (i < pattern.length) {
    const c = pattern[i];
    if (c === "'") {
      const close = pattern.indexOf("'", i + 1);
      const end = close < 0 ? pattern.length : close;
      out += pattern.slice(i + 1, end);
      i = end + 1;
      continue;
    }
    let j = i;
    while (j < pattern.length && pattern[j] === c) j++;
    const run = j - i;
    if (c === "y") {
      const y = t.getUTCFullYear();
      out += run === 2 ? pad(y % 100, 2) : pad(y, run);
    } else if (c === "E") out += "周" + WEEKDAYS[weekday_of(w.ms) - 1];
    else if (Object.hasOwn(fields, c)) out += run === 1 ? String(fields[c]) : pad(fields[c], 2);
    else out += pattern.slice(i, j);
    i = j;
  }
  return out;
}

export const dates: Module = {
  functions: {
    "date.today": (_args, ctx) => format_date(Math.floor(wall_now(ctx) / DAY) * DAY, false),
    "date.now": (_args, ctx) => format_date(wall_now(ctx), true),
    "date.add": (args) => add(args[0], args[1], args.length > 2 ? args[2] : "day"),
    "date.diff": (args) => diff(args[0], args[1], args.length > 2 ? args[2] : "day"),
    "date.fmt": (args) => fmt(args[0], args.length > 1 ? args[1] : "yyyy-MM-dd"),
    "date.weekday": ([d]) => {
      const w = parse_date(d);
      return w && weekday_of(w.ms);
    },
  },
  docs: [
    { name: "date.today", sig: "date.today()", summary: '今天，"2026-10-22"，按用户时区' },
    { name: "date.now", sig: "date.now()", summary: '现在，"2026-10-22 18:30"，按用户时区' },
    { name: "date.add", sig: 'date.add(日期, 数量, 单位="day")', summary: "日期加上若干年、月、周、天、时、分或秒" },
    { name: "date.diff", sig: 'date.diff(a, b, 单位="day")', summary: "b 减 a，满几个单位（向 0 取整）" },
    {
      name: "date.fmt",
      sig: 'date.fmt(日期, 格式="yyyy-MM-dd")',
      summary: "格式：yyyy yy MM M dd d HH H mm m ss s E(周几)，其余照抄，'…' 里原样",
    },
    { name: "date.weekday", sig: "date.weekday(日期)", summary: "周几，周一 = 1 … 周日 = 7" },
  ],
};
