// The offline outbox as the chat page and the desk use it: sending it out
// whenever the app is online with a signed-in user, and the open chat's
// queued sentences, reconciled with its messages at every read.
import { useEffect } from "react";
import { useQuery } from "@tanstack/react-query";
import { accountQuery, isOffline, refresh, runMutation, subscribeOffline, type ChatView } from "../../api";
import { showToast } from "../../kit";
import { say } from "../../api/localchat/chat";
import { applyReconcile, entriesOf, flushOutbox, useOutbox, useResent } from "./outbox";
import type { Message } from "./view";

// What a sent sentence makes stale.
export const AFTER_SEND = [["chat"], ["projects"], ["recent-threads"], ["threads"]];

export const first = (text: string, n: number) => Array.from(text).slice(0, n).join("");

// Sends the owner's queued sentences, each to its own folder and chat.
export function flushNow(owner: string | null): void {
  void flushOutbox(owner, {
    send: (e) => runMutation(say, { folder: e.project, chat: e.chat, text: e.text }),
    sent: () => refresh(AFTER_SEND),
    refused: (e) => showToast(`「${first(e.text, 12)}…」没发出去，留在对话里了`),
  });
}

// Page-wide (the desk mounts it): the outbox goes out when the app is online
// with a signed-in user, and again on the window's "online" event and each
// change of the offline flag while online.
export function useOutboxFlush(): void {
  const owner = useQuery(accountQuery()).data?.slug ?? null;
  useEffect(() => {
    if (owner === null) return;
    const go = () => {
      if (!isOffline()) flushNow(owner);
    };
    go();
    window.addEventListener("online", go);
    const stop = subscribeOffline(go);
    return () => {
      window.removeEventListener("online", go);
      stop();
    };
  }, [owner]);
}

export interface ChatOutboxOptions {
  owner: string | null;
  folder: string | null;
  chat: string | null;
  // The chat's read (none while it is not read), its messages and when it was last read.
  view: ChatView | undefined;
  messages: readonly Message[];
  readAt: number;
}

// The open chat's entries of the outbox and the resent marks their messages show.
export function useChatOutbox({ owner, folder, chat, view, messages, readAt }: ChatOutboxOptions) {
  const entries = entriesOf(useOutbox(), owner, folder, chat);
  const resent = useResent();
  useEffect(() => {
    if (view) applyReconcile(messages, folder, chat);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- whenever the chat's messages change, and at each read (for the 120 s rule)
  }, [view?.messages, readAt]);
  return { entries, resent };
}
