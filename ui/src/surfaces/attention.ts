// Notices that call the user back while the main window is not in view:
// items newly waiting for a decision, and work that finished after a while.
import { command } from "../bridge/native";
import { isWeighty, needLabel, type NeedLike } from "../kit/page/approvals";
import type { Json } from "../api";

export const FINISHED_AFTER_MS = 30_000;

export interface NotifyArgs {
  title: string;
  body: string;
  project: string | null;
  need?: string | null;
  decide?: boolean | null;
  expires?: number | null;
}

// What the page remembers between refreshes of the to-do list.
export interface AttentionMemory {
  waiting: Set<string> | null;
  runningSince: Map<string, number>;
  running: Map<string, Json>;
}

export const attentionMemory = (): AttentionMemory => ({ waiting: null, runningSince: new Map(), running: new Map() });

export interface AttentionStep {
  clear: string[];
  waiting: NotifyArgs | null;
  finished: NotifyArgs[];
}

type Item = NeedLike & Json;

const listOf = (todo: Json | undefined, key: string): Item[] =>
  Array.isArray(todo?.[key])
    ? (todo[key] as unknown[]).filter((x): x is Item => typeof (x as Item)?.id === "string")
    : [];

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");
const idOrNull = (v: unknown): string | null => (typeof v === "string" && v ? v : null);

function when(at: unknown): number {
  const t = typeof at === "number" ? at : typeof at === "string" ? Date.parse(at) : NaN;
  return Number.isNaN(t) ? Number.NEGATIVE_INFINITY : t;
}

export function waitingNotice(fresh: readonly Item[]): NotifyArgs {
  const newest = fresh.reduce((a, b) => (when(b.at) > when(a.at) ? b : a));
  const subject = text((newest.draft as Json | undefined)?.subject) || text(newest.title);
  const project = text(newest.project);
  const line = `${needLabel(newest)}：${subject || "回来看看"}`;
  const approval = newest.type === "approval";
  return {
    title: fresh.length === 1 ? "有事等你拍板" : `${fresh.length} 件等你拍板`,
    body: project ? `${line}（${project}）` : line,
    project: idOrNull(newest.projectId),
    need: approval ? newest.id : null,
    decide: approval ? !isWeighty(newest) : null,
    // The cloud's expiresAt: whole Unix seconds, or absent.
    expires: (newest.expiresAt as number | null | undefined) ?? null,
  };
}

// One refresh of the to-do list: which notices go away, and which to show.
// `seen` is whether the window is both visible and focused.
export function attentionStep(
  memory: AttentionMemory,
  todo: Json | undefined,
  now: number,
  seen: boolean,
): AttentionStep {
  const waiting = listOf(todo, "waiting");
  const ids = new Set(waiting.map((n) => n.id));
  const before = memory.waiting;
  memory.waiting = ids;
  const clear = before ? [...before].filter((id) => !ids.has(id)) : [];
  const fresh = before ? waiting.filter((n) => !before.has(n.id)) : [];

  const running = listOf(todo, "running");
  const runningNow = new Set(running.map((r) => r.id));
  for (const r of running) {
    if (!memory.runningSince.has(r.id)) memory.runningSince.set(r.id, now);
    memory.running.set(r.id, r);
  }
  const done = new Map(listOf(todo, "done").map((d) => [d.id, d]));
  const finished: NotifyArgs[] = [];
  for (const [id, since] of [...memory.runningSince]) {
    if (runningNow.has(id)) continue;
    const item = { ...memory.running.get(id), ...done.get(id) };
    memory.runningSince.delete(id);
    memory.running.delete(id);
    if (!done.has(id) || now - since < FINISHED_AFTER_MS || seen) continue;
    finished.push({
      title: "办完了",
      body: [text(item.title) || "在办的事办完了，回来看看", text(item.project)].filter(Boolean).join(" · "),
      project: idOrNull(item.projectId),
    });
  }

  return { clear, waiting: fresh.length > 0 && !seen ? waitingNotice(fresh) : null, finished };
}

// Carries out one step through the native side; every failure is swallowed.
export async function showAttention(step: AttentionStep): Promise<void> {
  for (const need of step.clear) void command("notify_clear", { need }).catch(() => {});
  if (step.waiting) {
    const petShowing = await command("pet_showing", {}, false).catch(() => false);
    if (petShowing !== true) void command("notify", { ...step.waiting }).catch(() => {});
  }
  for (const n of step.finished) void command("notify", { ...n }).catch(() => {});
}
