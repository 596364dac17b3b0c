// The open chat's read and its live reply: polled every 2 s while a turn runs
// and for 30 s after the page opened or a turn ended, else every 10 s (after
// failures, the catalogue's back-off); a chat gone or moved elsewhere is left.
import { useEffect, useMemo, useRef } from "react";
import { useQuery, type Query } from "@tanstack/react-query";
import { chatInterval, isApiError, refresh, useBusy, type ChatView } from "../../api";
import { showToast } from "../../kit";
import { chatQuery } from "../../api/localchat/chat";
import { useLiveReply } from "../../api/localchat/liveReply";
import { nav } from "../../nav";
import { lastSeq } from "./view";

export const ACTIVE_MS = 30_000;

// How long until the next read: `activeUntil` is when the page's quiet spell may begin.
export function readInterval(
  q: Query<ChatView, Error, ChatView, readonly unknown[]>,
  activeUntil: number,
  now = Date.now(),
): number {
  // The catalogue's interval keeps the count of failures in a row (and the back-off after them).
  const backoff = chatInterval(q);
  if (q.state.status === "error") return backoff;
  return q.state.data?.busy === true || now < activeUntil ? 2000 : 10_000;
}

export interface StreamOptions {
  folder: string | null;
  chat: string | null;
  // Read at all (a folder is open and no new thread is being begun).
  readable: boolean;
  // The assistant's main chat, which is never "gone".
  mainChat: boolean;
}

export function useChatStream({ folder, chat, readable, mainChat }: StreamOptions) {
  const activeUntil = useRef(Date.now() + ACTIVE_MS);
  const read = useQuery({
    ...chatQuery(folder, chat),
    enabled: readable,
    refetchInterval: (q) => readInterval(q, activeUntil.current),
  });
  const view: ChatView | undefined = readable ? read.data : undefined;
  const stored = view?.messages;
  const messages = useMemo(() => (Array.isArray(stored) ? stored : []), [stored]);
  const busy = view?.busy === true;
  useBusy(busy);
  const wasBusy = useRef(busy);
  useEffect(() => {
    if (wasBusy.current && !busy) activeUntil.current = Date.now() + ACTIVE_MS;
    wasBusy.current = busy;
  }, [busy]);

  // The main chat reads without a chat id; its turns run under the read's task id.
  const taskId = typeof view?.taskId === "string" ? view.taskId : chat;
  const live = useLiveReply(taskId, busy, lastSeq(messages));

  // A chat that is no longer there, or that moved to another folder.
  const status = isApiError(read.error) ? read.error.status : null;
  useEffect(() => {
    if (status !== 404 || mainChat) return;
    showToast("这条对话已经不在了");
    if (chat !== null && folder !== null) nav.chat(folder);
    else nav.home();
  }, [status, mainChat, chat, folder]);
  const movedTo = typeof view?.projectId === "string" && view.projectId !== folder ? view.projectId : null;
  useEffect(() => {
    if (movedTo && typeof view?.taskId === "string") {
      refresh([["projects"], ["recent-threads"], ["threads"]]);
      nav.chat(movedTo, view.taskId === movedTo ? null : view.taskId);
    }
  }, [movedTo, view?.taskId]);

  return { read, view, messages, busy, taskId, live };
}
