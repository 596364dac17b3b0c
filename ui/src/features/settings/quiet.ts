// Notification levels and quiet hours as the defaults record carries them,
// and the keys each change sends.

export type Level = "ring" | "silent" | "off";
export const LEVELS: readonly (readonly [Level, string])[] = [
  ["ring", "响"],
  ["silent", "静默"],
  ["off", "不推"],
];

export interface NotifyKind {
  key: string;
  name: string;
  sub: string;
  level: Level;
  choices: Level[];
}

const isLevel = (v: unknown): v is Level => v === "ring" || v === "silent" || v === "off";

export function notifyKinds(kinds: unknown): NotifyKind[] {
  if (!Array.isArray(kinds)) return [];
  return kinds.map((raw) => {
    const k = raw as Record<string, unknown>;
    const choices = Array.isArray(k.choices) ? k.choices.filter(isLevel) : [];
    return {
      key: String(k.key ?? ""),
      name: String(k.name ?? ""),
      sub: String(k.sub ?? ""),
      level: isLevel(k.level) ? k.level : "ring",
      choices: choices.length > 0 ? LEVELS.map(([l]) => l).filter((l) => choices.includes(l)) : LEVELS.map(([l]) => l),
    };
  });
}

export const DEFAULT_SPAN = "23:00-08:00";
const SPAN = /^(\d{1,2}):(\d{2})-(\d{1,2}):(\d{2})$/;

// Minutes after midnight of a span's start and end; an invalid or missing span is 23:00 to 08:00.
export function parseSpan(text: unknown): { start: number; end: number } {
  const m = typeof text === "string" ? SPAN.exec(text) : null;
  const [h1, m1, h2, m2] = m ? m.slice(1).map(Number) : [];
  if (!m || h1 > 23 || h2 > 23 || m1 > 59 || m2 > 59) return { start: 1380, end: 480 };
  return { start: h1 * 60 + m1, end: h2 * 60 + m2 };
}

const two = (n: number) => String(n).padStart(2, "0");
export const clock = (minutes: number) => `${two(Math.floor(minutes / 60))}:${two(minutes % 60)}`;
export const spanText = (start: number, end: number) => `${clock(start)}-${clock(end)}`;

// A span as shown: normalised, with an en dash.
export const shownSpan = (text: unknown) => {
  const { start, end } = parseSpan(text);
  return `${clock(start)}–${clock(end)}`;
};

// Every half hour, plus the current value when it is off that grid, in order.
export function timeOptions(current: number): number[] {
  const grid = Array.from({ length: 48 }, (_, i) => i * 30);
  return current % 30 === 0 ? grid : [...grid, current].sort((a, b) => a - b);
}

export interface Quiet {
  mode: "on" | "off" | "";
  weekday: string;
  weekend: string;
  learned: string;
}

export function quietOf(raw: unknown): Quiet | null {
  if (!raw || typeof raw !== "object") return null;
  const q = raw as Record<string, unknown>;
  const mode = q.mode === "on" || q.mode === "off" ? q.mode : "";
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return { mode, weekday: text(q.weekday), weekend: text(q.weekend), learned: text(q.learned) };
}

const defaultSpan = (text: string) => {
  const { start, end } = parseSpan(text);
  return spanText(start, end) === DEFAULT_SPAN;
};

// Own hours are saved when either span differs from the default.
export const ownHoursSaved = (q: Quiet) => !defaultSpan(q.weekday) || !defaultSpan(q.weekend);

export function switchKeys(q: Quiet, on: boolean): Record<string, string> {
  if (!on) return { quiet_hours: "off" };
  return { quiet_hours: ownHoursSaved(q) ? "on" : "" };
}

export function ownKeys(q: Quiet): Record<string, string> {
  if (ownHoursSaved(q)) return { quiet_hours: "on" };
  const { start, end } = parseSpan(q.learned);
  const span = spanText(start, end);
  return { quiet_hours: "on", quiet_weekday: span, quiet_weekend: span };
}
