// Sending from the chat page: the draft with its quote, one sentence at a time,
// the error under the composer with its resend, editing the last sentence,
// stopping the turn and a new topic; the page events "say" and "stop" act on
// the open chat.
import { useEffect, useRef, useState } from "react";
import {
  createChatFolder,
  isOffline,
  newAssistantChat,
  newChatInFolder,
  refresh,
  runMutation,
  changeTopic,
  stopChat,
  subscribeOffline,
  TEXT_OFFLINE,
  uploadFile,
} from "../../api";
import { errorMessage, getDraft, quoteInto, setDraft, showToast, splitQuote, useDraft, useEscape } from "../../kit";
import { on } from "../../lib/events";
import { redo, say } from "../../api/localchat/chat";
import { nav, navigation } from "../../nav";
import { hasWaiting, queueSentence } from "./outbox";
import { sendSentence, type SendTarget } from "./send";
import { dropHeld } from "../../widgets/composer/slots";
import { AFTER_SEND, flushNow } from "./useChatOutbox";
import { editableSeq, lastSeq, type Message } from "./view";

// The composer takes the focus once the page has drawn what changed.
export const focusComposerNextFrame = () =>
  requestAnimationFrame(() => document.querySelector<HTMLTextAreaElement>(".composer-box")?.focus());

export interface SendError {
  // The draft key the error belongs to (a chat just made has its own).
  key: string;
  text: string;
  // The sentence to send again when the composer holds something else; null: resend the draft.
  retry: string | null;
  // The seq an edit was redoing.
  fix: number | null;
}

export interface Edit {
  seq: number;
  // The draft and quote the edit set aside, back when it ends.
  kept: { draft: string; quote: string | null };
}

export interface SendOptions {
  // The page's draft key.
  key: string;
  target: SendTarget;
  folder: string | null;
  chat: string | null;
  composing: boolean;
  owner: string | null;
  // Nothing may be sent (an organisation's chat, a folder on another computer, not read yet, signed out).
  refuse: boolean;
  // The messages shown, and whether a turn runs.
  list: readonly Message[];
  busy: boolean;
}

// Where the page is; a new chat opens only when the user stayed.
const navAt = () => {
  const s = navigation.getState();
  return `${s.rail}|${s.projectId}|${s.chatId}|${s.composingNewChat}|${s.drafting}`;
};

export function useSend({ key, target, folder, chat, composing, owner, refuse, list, busy }: SendOptions) {
  const [draft, setDraftText] = useDraft(key);
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const [error, setError] = useState<SendError | null>(null);
  const [stopped, setStopped] = useState(false);
  const [quote, setQuote] = useState<string | null>(null);
  const [edit, setEdit] = useState<Edit | null>(null);

  // Back online: an error that said the network was down has healed.
  useEffect(
    () =>
      subscribeOffline(() => {
        if (!isOffline()) setError((e) => (e && e.text.includes(TEXT_OFFLINE) ? null : e));
      }),
    [],
  );

  const deliver = async (
    sentence: string,
    asRedo: number | null,
  ): Promise<{ ok: boolean; message?: string; key?: string }> => {
    if (asRedo !== null) {
      try {
        await runMutation(redo, { folder, chat, seq: asRedo, text: sentence });
        return { ok: true };
      } catch (e) {
        return { ok: false, message: `没改成：${errorMessage(e)}` };
      }
    }
    const startedAt = navAt();
    const r = await sendSentence(sentence, target, {
      post: (f, c, text) => runMutation(say, { folder: f, chat: c, text }),
      newThread: (f, text) => runMutation(newChatInFolder, { id: f, text }),
      newChat: (text) => runMutation(newAssistantChat, text) as Promise<{ id: string; projectId?: string }>,
      newChatFolder: (text) => runMutation(createChatFolder, text),
      upload: (file, f) => uploadFile(file, f),
      open: (f, c) => {
        if (navAt() === startedAt) nav.chat(f, c);
      },
      waiting: (f, c) => owner !== null && hasWaiting(owner, f, c),
      queue: (f, c, text) => queueSentence({ project: f, chat: c, text, owner: owner!, after: lastSeq(list) }),
      flush: () => flushNow(owner),
      toast: (text, ms) => showToast(text, { ms }),
      setDraft: (k, text) => setDraft(k, text),
    });
    if (r.ok) {
      if (composing) dropHeld("new-app-chat");
      refresh(AFTER_SEND);
      return { ok: true };
    }
    return { ok: false, message: `没发出去：${r.message}`, key: r.key };
  };

  const send = async (typed: string) => {
    if (refuse || sendingRef.current) return;
    const text = typed.trim();
    if (!text) return;
    const q = quote;
    const e = edit;
    const sentence = q ? quoteInto(q, text) : text;
    setDraftText("");
    setQuote(null);
    sendingRef.current = true;
    setSending(true);
    setStopped(false);
    setError(null);
    try {
      const r = await deliver(sentence, e ? e.seq : null);
      if (r.ok) {
        if (e) {
          setEdit(null);
          if (getDraft(key) === "") {
            setDraftText(e.kept.draft);
            setQuote(e.kept.quote);
          }
        }
        return;
      }
      if (r.key && r.key !== key) {
        setError({ key: r.key, text: r.message!, retry: null, fix: null });
        return;
      }
      // The text back in the composer, unless something new was typed meanwhile.
      if (getDraft(key) === "") {
        setDraftText(text);
        setQuote(q);
        setEdit(e);
        setError({ key, text: r.message!, retry: null, fix: e ? e.seq : null });
      } else setError({ key, text: r.message!, retry: sentence, fix: e ? e.seq : null });
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  const resend = async (err: SendError) => {
    if (err.retry === null) {
      void send(getDraft(key));
      return;
    }
    if (sendingRef.current) return;
    sendingRef.current = true;
    setSending(true);
    setError(null);
    try {
      const r = await deliver(err.retry, err.fix);
      if (!r.ok) setError({ ...err, text: r.message! });
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  const stop = async () => {
    try {
      await runMutation(stopChat, { folder, chat });
      setStopped(true);
    } catch (e) {
      showToast(`没停下：${errorMessage(e)}`);
    }
  };

  const topic = () => {
    runMutation(changeTopic, { folder, chat }).catch((e: unknown) => showToast(`没换成：${errorMessage(e)}`));
  };

  const latestSend = useRef(send);
  latestSend.current = send;
  const latestStop = useRef(stop);
  latestStop.current = stop;
  const busyRef = useRef(busy);
  busyRef.current = busy;
  useEffect(() => {
    const stops = [
      on("say", (text) => void latestSend.current(text)),
      on("stop", () => {
        if (busyRef.current) void latestStop.current();
      }),
    ];
    return () => stops.forEach((s) => s());
  }, []);

  // ---- editing the last sentence ----
  const editSeq = editableSeq(list, busy);
  const beginEdit = (m: Message) => {
    const { quote: q, rest } = splitQuote(String(m.text ?? ""));
    setEdit({ seq: m.seq, kept: { draft: getDraft(key), quote } });
    setDraftText(rest);
    setQuote(q);
    focusComposerNextFrame();
  };
  const endEdit = () => {
    if (!edit) return;
    setDraftText(edit.kept.draft);
    setQuote(edit.kept.quote);
    setEdit(null);
  };
  // Escape ends an edit before it closes anything opened earlier.
  useEscape(endEdit, edit !== null);

  return {
    draft,
    setDraft: setDraftText,
    sending,
    // The error of this draft key (one of another chat waits for that chat).
    error: error && error.key === key ? error : null,
    dismissError: () => setError(null),
    resend,
    stopped,
    quote,
    setQuote,
    edit,
    editSeq,
    beginEdit,
    endEdit,
    send,
    stop,
    topic,
  };
}
