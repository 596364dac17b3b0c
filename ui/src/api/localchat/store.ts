// The program's store of chat transcripts kept on this computer (the
// local_chats command). Outside the program every operation fails.
import { inApp, invoke } from "../../bridge/native";

export interface LocalRow {
  seq: number;
  role?: string;
  content?: string;
  kind?: string;
  at?: number;
  active?: unknown;
  [key: string]: unknown;
}

export interface LocalHit {
  project: string;
  chat: string;
  seq: number;
  at: number;
  role: string;
  snippet: string;
}

export const TEXT_APP_ONLY = "在 App 里才有";

export class LocalChatError extends Error {
  override readonly name = "LocalChatError";
  readonly code: string | undefined;
  constructor(message: string, code?: string) {
    super(message);
    this.code = code;
  }
}

function failure(reply: unknown): LocalChatError {
  if (reply && typeof reply === "object") {
    const r = reply as { error?: unknown; code?: unknown };
    if (typeof r.error === "string" && r.error)
      return new LocalChatError(r.error, typeof r.code === "string" ? r.code : undefined);
  }
  return new LocalChatError(typeof reply === "string" ? reply : String(reply));
}

async function call<T>(request: { cmd: string } & Record<string, unknown>): Promise<T> {
  if (!inApp) throw new LocalChatError(TEXT_APP_ONLY);
  let reply: unknown;
  try {
    reply = await invoke("local_chats", { request });
  } catch (e) {
    throw failure(e);
  }
  if (reply && typeof reply === "object" && (reply as { ok?: unknown }).ok === false) throw failure(reply);
  return reply as T;
}

export function saveRows(chat: string, project: string, rows: readonly LocalRow[], seq: number): Promise<unknown> {
  return call({ cmd: "chat_save", chat, project, rows, seq });
}

export async function loadRows(chat: string): Promise<LocalRow[]> {
  const reply = await call<{ rows?: LocalRow[] }>({ cmd: "chat_load", chat });
  return Array.isArray(reply?.rows) ? reply.rows : [];
}

export function dropRows(chat: string): Promise<unknown> {
  return call({ cmd: "chat_drop", chat });
}

export async function listChats(): Promise<unknown[]> {
  const reply = await call<{ chats?: unknown[] }>({ cmd: "chat_list" });
  return Array.isArray(reply?.chats) ? reply.chats : [];
}

export async function searchRows(q: string): Promise<LocalHit[]> {
  const reply = await call<{ hits?: LocalHit[] }>({ cmd: "chat_search", q });
  return Array.isArray(reply?.hits) ? reply.hits : [];
}

// The rows a render needs: steering and colleague rows and the assistant's
// non-blank answers, in seq order, the last n (before a seq when given),
// with only the fields the cloud reads.
export function lastRows(rows: readonly LocalRow[], n = 100, before?: number): LocalRow[] {
  const kept = rows
    .filter(
      (r) =>
        typeof r.seq === "number" &&
        (before === undefined || r.seq < before) &&
        (r.kind === "steer" ||
          r.kind === "colleague" ||
          (r.role === "assistant" && typeof r.content === "string" && r.content.trim() !== "")),
    )
    .sort((a, b) => a.seq - b.seq);
  return kept.slice(Math.max(0, kept.length - n)).map((r) => {
    const out: Record<string, unknown> = { seq: r.seq };
    for (const k of ["role", "content", "kind", "at", "active"]) if (k in r) out[k] = r[k];
    return out as LocalRow;
  });
}
