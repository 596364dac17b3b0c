// The open chat wherever it lives: its read with polling and the error
// back-off, older messages, sending and redoing. Chats of folders kept on
// this computer go through the local chat sync, others straight to the cloud.
import { queryOptions } from "@tanstack/react-query";
import { chatInterval, mutation, postJson, requestJson, scoped, withQuery, type ChatView, type Json } from "..";
import { olderLocalMessages, readLocalChat, redoLocal, resolveLocalChat, sayLocal } from "./sync";

const CHAT_PATH = "/space/chat?decisions=1";

export async function readChat(folder: string | null, chat: string | null, signal?: AbortSignal): Promise<ChatView> {
  const local = folder ? await resolveLocalChat(folder, chat) : null;
  if (local !== null && folder) return readLocalChat(folder, chat, local);
  return requestJson<ChatView>(scoped(CHAT_PATH, folder, chat), { signal });
}

export const chatQuery = (folder: string | null, chat: string | null) =>
  queryOptions({
    queryKey: ["chat", folder, chat] as readonly unknown[],
    queryFn: ({ signal }) => readChat(folder, chat, signal),
    refetchInterval: chatInterval,
    refetchOnWindowFocus: true,
  });

// Messages before a seq, `limit` of them.
export async function olderMessages(
  folder: string | null,
  chat: string | null,
  before: number,
  limit: number,
): Promise<ChatView> {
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
