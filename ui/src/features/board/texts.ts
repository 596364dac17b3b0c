// The board's rules: its counts and starting tab, and its time texts.
// Times are Unix seconds.
import type { Json } from "../../api";
import { runningCount, waitingCount } from "../../api";
import { clock, daysBetween } from "../../lib/time";

export type Tab = "waiting" | "running" | "mine" | "done";
export const TABS: readonly Tab[] = ["waiting", "running", "mine", "done"];
export const isTab = (v: unknown): v is Tab => TABS.includes(v as Tab);
export const TAB_WORDS: Readonly<Record<Tab, string>> = {
  waiting: "等你",
  running: "在办",
  mine: "你记的",
  done: "做完",
};

export const DONE_SHOWN = 12;

export const STATUS_WORDS: Readonly<Record<string, string>> = {
  todo: "待做",
  in_progress: "在做",
  in_review: "等验收",
  blocked: "卡住了",
  done: "做完了",
};

const list = (v: unknown) => (Array.isArray(v) ? (v as Json[]) : []);

// Busy chats of folders that have no running task of their own already.
export function busyChats(todo: Json | undefined, chats: readonly Json[]): Json[] {
  const running = new Set(list(todo?.running).map((t) => t.projectId));
  return chats.filter((c) => c.busy === true && !running.has(c.projectId));
}

export interface Counts {
  waiting: number;
  running: number;
  mine: number;
  done: number;
}

export function boardCounts(todo: Json, chats: readonly Json[], mineShown: number): Counts {
  const counts = (todo.counts ?? {}) as Json;
  return {
    waiting: waitingCount(todo),
    running: runningCount(todo) + busyChats(todo, chats).length,
    mine: mineShown,
    done: typeof counts.done === "number" ? counts.done : list(todo.done).length,
  };
}

export function startTab(counts: Pick<Counts, "waiting" | "running">): Tab {
  return counts.waiting === 0 && counts.running > 0 ? "running" : "waiting";
}

function monthDay(t: number): string {
  const d = new Date(t * 1000);
  return `${d.getMonth() + 1}月${d.getDate()}日`;
}

// A reminder's due time next to now.
export function dueText(t: number, now: number): string {
  const d = t - now;
  if (d > 45) {
    if (d < 3600) return `${Math.max(1, Math.floor(d / 60))} 分钟后`;
    if (d < 86400) return `${Math.floor(d / 3600)} 小时后`;
    if (d < 2 * 86400) return "明天";
    if (d < 7 * 86400) return `${Math.floor(d / 86400)} 天后`;
    return monthDay(t);
  }
  const a = -d;
  if (a <= 45) return "刚刚";
  if (a < 3600) return `${Math.max(1, Math.floor(a / 60))} 分钟前`;
  if (a < 86400) return `${Math.floor(a / 3600)} 小时前`;
  if (a < 2 * 86400) return "昨天";
  return monthDay(t);
}

// A card's time: the clock today, else "昨天", "明天" or the month and day.
export function cardTime(t: unknown, now: number): string {
  if (typeof t !== "number" || !(t > 0)) return "";
  const days = daysBetween(t, now);
  if (days === 0) return clock(t);
  if (days === 1) return "昨天";
  if (days === -1) return "明天";
  const d = new Date(t * 1000);
  return `${d.getMonth() + 1}/${d.getDate()}`;
}

// When a future reminder is due, for the question before crossing it out.
export function dueWhen(t: number, now: number): string {
  if (daysBetween(t, now) === 0) return clock(t);
  return `${monthDay(t)} ${clock(t)}`;
}
