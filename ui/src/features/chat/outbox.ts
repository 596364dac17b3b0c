// The offline send queue: sentences typed while the network is down wait in
// local storage ("tovix.outbox") and go out in order when it returns, each to
// its own folder and chat. Delivered ones are remembered for a while
// ("tovix.outbox.resent") so the chat can say when they were typed.
import { useSyncExternalStore } from "react";
import { isApiError } from "../../api";

export const OUTBOX_KEY = "tovix.outbox";
export const RESENT_KEY = "tovix.outbox.resent";
export const RECONCILE_AFTER_S = 120;
const RESENT_MAX = 30;
const RESENT_DAYS_S = 259_200;
const LATE_S = 60;

export interface OutboxEntry {
  id: string;
  project: string | null;
  chat: string | null;
  text: string;
  at: number;
  owner: string;
  after: number;
  sent?: number;
  failed?: string;
}

export interface ResentEntry {
  project: string | null;
  chat: string | null;
  text: string;
  at: number;
  sentAt: number;
}

// ---- storage, parsed again only when the stored text changed ----

const parsed = new Map<string, { raw: string | null; list: unknown[] }>();
const subscribers = new Set<() => void>();

function readRaw(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function readList<T>(key: string): T[] {
  const raw = readRaw(key);
  const hit = parsed.get(key);
  if (hit && hit.raw === raw) return hit.list as T[];
  let list: unknown[] = [];
  try {
    const v: unknown = raw === null ? [] : JSON.parse(raw);
    list = Array.isArray(v) ? v : [];
  } catch {
    list = [];
  }
  parsed.set(key, { raw, list });
  return list as T[];
}

function writeList(key: string, list: readonly unknown[]): void {
  try {
    if (list.length === 0) localStorage.removeItem(key);
    else localStorage.setItem(key, JSON.stringify(list));
  } catch {
    // A refused storage keeps what it had.
  }
  for (const fn of [...subscribers]) fn();
}

export const readOutbox = (): OutboxEntry[] => readList<OutboxEntry>(OUTBOX_KEY);
export const readResent = (): ResentEntry[] => readList<ResentEntry>(RESENT_KEY);
export const writeOutbox = (list: readonly OutboxEntry[]): void => writeList(OUTBOX_KEY, list);

export function subscribeOutbox(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useOutbox(): OutboxEntry[] {
  return useSyncExternalStore(subscribeOutbox, readOutbox);
}

export function useResent(): ResentEntry[] {
  return useSyncExternalStore(subscribeOutbox, readResent);
}

const nowSeconds = () => Date.now() / 1000;

// Milliseconds since the epoch, "-", six base-36 characters.
export function entryId(ms = Date.now()): string {
  let tail = "";
  while (tail.length < 6) tail += Math.floor(Math.random() * 36).toString(36);
  return `${ms}-${tail}`;
}

const sameChat = (e: { project: string | null; chat: string | null }, project: string | null, chat: string | null) =>
  e.project === project && (e.chat ?? null) === (chat ?? null);

// This user's entries of one chat, in order.
export function entriesOf(
  list: readonly OutboxEntry[],
  owner: string | null,
  project: string | null,
  chat: string | null,
): OutboxEntry[] {
  return owner === null ? [] : list.filter((e) => e.owner === owner && sameChat(e, project, chat));
}

// An entry waiting to go out in this chat: a later sentence must queue behind it.
export function hasWaiting(owner: string, project: string | null, chat: string | null): boolean {
  return entriesOf(readOutbox(), owner, project, chat).some((e) => e.sent === undefined && e.failed === undefined);
}

export function queueSentence(e: Omit<OutboxEntry, "id" | "at"> & { at?: number }): OutboxEntry {
  const entry: OutboxEntry = { ...e, id: entryId(), at: e.at ?? nowSeconds() };
  writeOutbox([...readOutbox(), entry]);
  return entry;
}

function change(id: string, fn: (e: OutboxEntry) => OutboxEntry | null): void {
  const out: OutboxEntry[] = [];
  for (const e of readOutbox()) {
    if (e.id !== id) out.push(e);
    else {
      const next = fn(e);
      if (next) out.push(next);
    }
  }
  writeOutbox(out);
}

export const dropEntry = (id: string): void => change(id, () => null);

export function retryEntry(id: string): void {
  change(id, (e) => {
    const { failed: _failed, ...rest } = e;
    return rest;
  });
}

// ---- flushing ----

export const isNetworkFailure = (e: unknown): boolean => isApiError(e) && [0, 502, 503, 504].includes(e.status);

export interface FlushDeps {
  send(entry: OutboxEntry): Promise<unknown>;
  // After each entry: the keys a send makes stale.
  sent(): void;
  refused(entry: OutboxEntry, message: string): void;
}

let flushing = false;

// One flush at a time in the page: other users' entries are dropped unsent,
// then this user's entries go out oldest first until one meets a network failure.
export async function flushOutbox(owner: string | null, deps: FlushDeps): Promise<void> {
  if (owner === null || flushing) return;
  flushing = true;
  try {
    const all = readOutbox();
    if (all.some((e) => e.owner !== owner)) writeOutbox(all.filter((e) => e.owner === owner));
    for (;;) {
      const next = readOutbox().find((e) => e.owner === owner && e.sent === undefined && e.failed === undefined);
      if (!next) return;
      try {
        await deps.send(next);
        change(next.id, (e) => ({ ...e, sent: nowSeconds() }));
      } catch (err) {
        if (isNetworkFailure(err)) return;
        const message = err instanceof Error ? err.message : String(err);
        change(next.id, (e) => ({ ...e, failed: message }));
        deps.refused(next, message);
      } finally {
        deps.sent();
      }
    }
  } finally {
    flushing = false;
  }
}

// ---- reconciliation with the chat's messages ----

export interface OwnMessage {
  seq: number;
  author?: unknown;
  text?: unknown;
  at?: unknown;
}

// Sent entries of this chat leave the outbox once their text shows up after
// `after`, or 120 s after they were sent; those seen go to the resent log.
export function reconcile(
  list: readonly OutboxEntry[],
  messages: readonly OwnMessage[],
  project: string | null,
  chat: string | null,
  now = nowSeconds(),
): { keep: OutboxEntry[]; resent: ResentEntry[] } {
  const keep: OutboxEntry[] = [];
  const resent: ResentEntry[] = [];
  const used = new Set<number>();
  for (const e of list) {
    if (e.sent === undefined || !sameChat(e, project, chat)) {
      keep.push(e);
      continue;
    }
    const text = e.text.trim();
    const seen = messages.find(
      (m) => !used.has(m.seq) && m.author === "you" && m.seq > e.after && String(m.text ?? "").trim() === text,
    );
    if (seen) {
      used.add(seen.seq);
      resent.push({ project: e.project, chat: e.chat, text: e.text, at: e.at, sentAt: e.sent });
    } else if (now - e.sent <= RECONCILE_AFTER_S) keep.push(e);
  }
  return { keep, resent };
}

export function applyReconcile(
  messages: readonly OwnMessage[],
  project: string | null,
  chat: string | null,
  now = nowSeconds(),
): void {
  const list = readOutbox();
  const { keep, resent } = reconcile(list, messages, project, chat, now);
  if (keep.length !== list.length) writeOutbox(keep);
  if (resent.length > 0) {
    const log = [...readResent(), ...resent].filter((r) => now - r.sentAt <= RESENT_DAYS_S).slice(-RESENT_MAX);
    writeList(RESENT_KEY, log);
  }
}

// When an own message was typed, if it was delivered from the outbox more than 60 s after.
export function typedAt(
  m: OwnMessage,
  log: readonly ResentEntry[],
  project: string | null,
  chat: string | null,
): number | null {
  if (m.author !== "you" || typeof m.at !== "number") return null;
  const at = m.at;
  const text = String(m.text ?? "").trim();
  const hit = log.find(
    (r) => sameChat(r, project, chat) && r.text.trim() === text && Math.abs(at - r.sentAt) <= RECONCILE_AFTER_S,
  );
  return hit && hit.sentAt - hit.at > LATE_S ? hit.at : null;
}
