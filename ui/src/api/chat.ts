// The open chat's cloud side: the shape of its read, the error back-off of its
// polling, export, stopping the turn or dispatched work, a new topic, whether
// calls are offered, and the health event stream. The
// read and the sends, which go through the local chat sync for folders kept
// on this computer, are api/localchat/chat.ts.
import { useEffect } from "react";
import { queryOptions, type Query } from "@tanstack/react-query";
import { openEventStream } from "../bridge/native";
import { postJson, requestJson, requestText } from "./http";
import { scoped, type Json } from "./paths";
import { mutation, pollInterval, queryClient } from "./query";
import { reconnecting } from "./streams";

// A step of a turn (live while it runs, `events` of a stored reply); `data`
// names where it leads when it opens another chat (`enter`, `chat`, `project`).
export interface ChatStep {
  text?: string;
  at?: number;
  data?: Json;
}

// One message of the chat; a seq of 0 or less is not stored yet. A kind
// (dividers, blocks, jumps…) brings fields of its own.
export interface ChatMessage {
  seq: number;
  author?: string;
  kind?: string;
  text?: string;
  at?: number;
  pending?: boolean;
  via?: unknown;
  events?: ChatStep[];
  replies?: unknown;
  [key: string]: unknown;
}

// A sub-task of the running turn.
export interface ChatHelper {
  id?: unknown;
  goal?: unknown;
  status?: unknown;
  doing?: unknown;
  seconds?: unknown;
}

// The folder the assistant filed the chat into, asked about under the header.
export interface ChatFiled {
  folderId?: unknown;
  folderName?: unknown;
}

// The chat's read: its window of messages (the last ones, or a page before
// `before`) and, while a turn runs, what the turn shows.
export interface ChatView {
  taskId?: string | null;
  // The folder the chat is in now (another one after a move).
  projectId?: string;
  busy?: boolean;
  messages?: ChatMessage[];
  // The running turn's steps so far, what it is doing, its phase, its sub-tasks.
  live?: ChatStep[];
  working?: { doing?: string } | null;
  phase?: string;
  helpers?: ChatHelper[];
  // Work the turn handed to other chats ({chatId, projectId, …}).
  dispatched?: Json[];
  // The turn waits (for the model, say) and says until when.
  stalled?: { text?: string; retryAt?: number } | null;
  filed?: ChatFiled;
  handover?: boolean;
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

// The chat as text.
export const exportChat = (folder: string | null, chat: string | null) =>
  requestText(scoped("/space/chat/export", folder, chat));

// Stops the running turn of the chat.
export const stopChat = mutation(
  ({ folder, chat }: { folder: string | null; chat: string | null }) =>
    requestJson(scoped("/space/chat/stop", folder, chat), postJson({})),
  [["chat"]],
);

// A new topic in the main assistant chat.
export const changeTopic = mutation(
  ({ folder, chat }: { folder: string | null; chat: string | null }) =>
    requestJson(scoped("/space/chat/topic", folder, chat), postJson({})),
  [["chat"]],
);

// Whether voice calls are offered; any failure means they are not.
export const callQuery = () =>
  queryOptions({
    queryKey: ["call-rtc"],
    queryFn: async ({ signal }) => {
      try {
        const r = await requestJson<{ rtc?: unknown } | undefined>("/space/call", { signal });
        return r?.rtc === true;
      } catch {
        return false;
      }
    },
    staleTime: 60_000,
    retry: false,
  });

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
