// The open chat: its read with polling and error back-off, sending, redoing,
// export, and the health event stream. Chats of folders kept on this computer
// go through the local chat sync.
import { useEffect } from "react";
import { queryOptions, type Query } from "@tanstack/react-query";
import { openEventStream } from "../bridge/native";
import {
  olderLocalMessages,
  readLocalChat,
  redoLocal,
  resolveLocalChat,
  sayLocal,
  type ChatView,
} from "../features/localchat/sync";
import { postJson, requestJson, requestText } from "./http";
import { scoped, withQuery, type Json } from "./paths";
import { mutation, pollInterval, queryClient } from "./query";
import { reconnecting } from "./streams";

export type { ChatView };

const CHAT_PATH = "/space/chat?decisions=1";

export async function readChat(folder: string | null, chat: string | null, signal?: AbortSignal): Promise<ChatView> {
  const local = folder ? await resolveLocalChat(folder, chat) : null;
  if (local !== null && folder) return readLocalChat(folder, chat, local);
  return requestJson<ChatView>(scoped(CHAT_PATH, folder, chat), { signal });
}

// Errors since the last success, per query.
const errorsAtSuccess = new WeakMap<object, number>();

export const CHAT_BACKOFF_MS = [5000, 15_000, 60_000] as const;

// Every 2 s while it succeeds (activity-based); after failures 5 s, 15 s, then 60 s.
export function chatInterval(query: Query<ChatView, Error, ChatView, readonly unknown[]>): number {
  const { status, errorUpdateCount } = query.state;
  if (status !== "error") {
    errorsAtSuccess.set(query, errorUpdateCount);
    return pollInterval(2000)();
  }
  const failures = errorUpdateCount - (errorsAtSuccess.get(query) ?? 0);
  return CHAT_BACKOFF_MS[Math.min(Math.max(failures, 1), 3) - 1];
}

export const chatQuery = (folder: string | null, chat: string | null) =>
  queryOptions({
    queryKey: ["chat", folder, chat] as readonly unknown[],
    queryFn: ({ signal }) => readChat(folder, chat, signal),
    refetchInterval: chatInterval,
    refetchOnWindowFocus: true,
  });

// Messages before a seq, `limit` of them.
export async function olderMessages(folder: string | null, chat: string | null, before: number, limit: number): Promise<ChatView> {
  const local = folder ? await resolveLocalChat(folder, chat) : null;
  if (local && local !== "elsewhere" && folder) return olderLocalMessages(folder, chat, local.key, before, limit);
  return requestJson<ChatView>(withQuery(scoped(CHAT_PATH, folder, chat), { before, limit }));
}

const AFTER_SAY = [["chat"], ["projects"], ["recent-threads"], ["threads"]];

export interface Say {
  folder: string | null;
  chat: string | null;
  text: string;
}

export const say = mutation(async ({ folder, chat, text }: Say) => {
  const local = folder ? await resolveLocalChat(folder, chat) : null;
  if (local && local !== "elsewhere" && folder) return sayLocal(folder, local.key, text, local.busy);
  return requestJson<Json>(scoped("/space/chat", folder, chat), postJson({ text }));
}, AFTER_SAY);

export const redo = mutation(async ({ folder, chat, seq, text }: Say & { seq: number }) => {
  const local = folder ? await resolveLocalChat(folder, chat) : null;
  if (local && local !== "elsewhere" && folder) return redoLocal(folder, local.key, seq, text);
  return requestJson<Json>(scoped("/space/chat/redo", folder, chat), postJson({ seq, text }));
}, AFTER_SAY);

// The chat as text.
export const exportChat = (folder: string | null, chat: string | null) => requestText(scoped("/space/chat/export", folder, chat));

export const stopDispatched = mutation(
  ({ folder, chat, key }: { folder: string | null; chat: string | null; key: string }) =>
    requestJson(scoped("/space/chat/dispatched/stop", folder, chat), postJson({ key })),
  [],
);

// Every message of the health stream marks the health board stale.
export function useHealthStream(enabled = true): void {
  useEffect(() => {
    if (!enabled) return;
    const stream = reconnecting("/api/space/health/stream", openEventStream, {
      message: () => void queryClient.invalidateQueries({ queryKey: ["health-board"] }),
    });
    return stream.stop;
  }, [enabled]);
}
