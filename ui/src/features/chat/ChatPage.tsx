// The chat page: one chat with the assistant, its live reply while a turn
// runs, paging back, the offline send queue and the composer at the bottom.
import {
  Fragment,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type ReactNode,
} from "react";
import { MutationObserver, useQuery, type MutationOptions } from "@tanstack/react-query";
import {
  accountQuery,
  assistantQuery,
  chatInterval,
  changeTopic,
  createChatFolder,
  folderChatsQuery,
  folderQuery,
  isApiError,
  isOffline,
  needsQuery,
  newAssistantChat,
  newChatInFolder,
  queryClient,
  refresh,
  stopChat,
  subscribeOffline,
  TEXT_OFFLINE,
  uploadFile,
  useBusy,
  type ChatView,
} from "../../api";
import {
  Button,
  draftKey,
  errorMessage,
  getDraft,
  IconButton,
  quoteInto,
  type MenuEntry,
  useEscape,
  setDraft,
  showToast,
  SkeletonRows,
  splitQuote,
  useDraft,
} from "../../kit";
import { clock, dayBreaks, longDate } from "../../lib/time";
import { chatQuery, olderMessages, redo, say } from "../../api/localchat/chat";
import { useLiveReply } from "../../api/localchat/liveReply";
import { useThisDevice } from "../../api/localchat/sync";
import { nav, navigate, navigation, useNav } from "../../nav";
import { ChatHeader, headerTitle, titleEntries, type HeaderChannel } from "./header";
import { ChatNeeds } from "../needs";
import { ReplyText } from "../reply";
import { Composer } from "./Composer";
import { splitMarkers } from "./markers";
import {
  applyReconcile,
  dropEntry,
  entriesOf,
  flushOutbox,
  hasWaiting,
  queueSentence,
  retryEntry,
  typedAt,
  useOutbox,
  useResent,
  type OutboxEntry,
} from "./outbox";
import { QuestionCard } from "../needs/questions";
import { HelperList, MessageRow, StatusLine, useRowMenu } from "./rows";
import { sendSentence, type SendTarget } from "./send";
import { dropHeld, heldFiles } from "./slots";
import { MemoryNotice, useTurnUndo } from "../folders/TurnUndo";
import { ChatStarters } from "../home/HomePage";
import type { ChatRef } from "../sidebar/model";
import {
  editableSeq,
  folderPlaceholder,
  jumpsOf,
  lastSeq,
  offersOlder,
  PAGE,
  proactiveSeqs,
  shownList,
  storedOf,
  type Message,
  type Step,
} from "./view";
import "./chat.css";
import { emit, on } from "../../lib/events";

const STICK_PX = 40;
const INPUT_QUIET_MS = 150;
const ACTIVE_MS = 30_000;

const AFTER_SEND = [["chat"], ["projects"], ["recent-threads"], ["threads"]];

// A block's ask goes to the assistant as an ordinary sentence of this chat.
const askFromBlock = (text: string, values: Readonly<Record<string, unknown>>) =>
  emit("say", `〔界面〕${text}\n值：${JSON.stringify(values)}`);

// The composer takes the focus once the page has drawn what changed.
const focusComposerNextFrame = () =>
  requestAnimationFrame(() => document.querySelector<HTMLTextAreaElement>(".composer-box")?.focus());

// A new thread of the folder, begun in the composer.
const draftIn = (folder: string) =>
  navigate({ rail: null, page: "chat", projectId: folder, chatId: null, focus: null, stage: null, drafting: true });

function run<T, V>(m: MutationOptions<T, Error, V>, vars: V): Promise<T> {
  return new MutationObserver(queryClient, m).mutate(vars);
}

const first = (text: string, n: number) => Array.from(text).slice(0, n).join("");

// The outbox goes out when the app is online with a signed-in user and on the window's "online" event.
export function flushNow(owner: string | null): void {
  void flushOutbox(owner, {
    send: (e: OutboxEntry) => run(say, { folder: e.project, chat: e.chat, text: e.text }),
    sent: () => refresh(AFTER_SEND),
    refused: (e) => showToast(`「${first(e.text, 12)}…」没发出去，留在对话里了`),
  });
}

// Page-wide (the desk mounts it): the outbox goes out whenever the app is online with a signed-in user.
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

// The open chat as the chat list's menu acts on it, with its channel named.
export type HeaderChat = Omit<ChatRef, "channel" | "shift"> & { channel: HeaderChannel | null };

export interface ChatPageProps {
  // The right panels the desk offers, as the last entries of the title menu.
  panels?: readonly MenuEntry[];
  // The chat's own entries (rename, pin, move…) and the layer their dialogs
  // open in, given by the chat list. Called as a hook on every render.
  useChatEntries?: (chat: HeaderChat | null) => { entries: readonly MenuEntry[]; layer: ReactNode };
  // Offered first in a folder when given: the folder's settings.
  onFolderSettings?: (folder: string) => void;
}

export function ChatPage(props: ChatPageProps) {
  const folder = useNav((s) => s.projectId);
  const chat = useNav((s) => s.chatId);
  const composing = useNav((s) => s.composingNewChat);
  const drafting = useNav((s) => s.drafting);
  const owner = useQuery(accountQuery()).data?.slug ?? null;
  return (
    <ChatBody
      key={`${folder}|${chat}|${composing}|${drafting}`}
      folder={composing ? null : folder}
      chat={composing ? null : chat}
      composing={composing}
      drafting={drafting && !composing && folder !== null}
      owner={owner}
      {...props}
    />
  );
}

const noChatEntries = () => ({ entries: [] as readonly MenuEntry[], layer: null as ReactNode });

interface SendError {
  key: string;
  text: string;
  retry: string | null;
  fix: number | null;
}

interface Edit {
  seq: number;
  kept: { draft: string; quote: string | null };
}

function ChatBody({
  folder,
  chat,
  composing,
  drafting,
  owner,
  panels,
  useChatEntries = noChatEntries,
  onFolderSettings,
}: ChatPageProps & {
  folder: string | null;
  chat: string | null;
  composing: boolean;
  drafting: boolean;
  owner: string | null;
}) {
  const key = draftKey({ newChat: composing, newInFolder: drafting ? folder : null, chatId: chat, folderId: folder });
  const [draft, setDraftText] = useDraft(key);
  const assistant = useQuery(assistantQuery()).data;
  const desk = assistant?.deskProjectId ?? null;
  const mainChat = folder !== null && folder === desk && chat === null;
  const readable = folder !== null && !drafting;
  const record = useQuery({ ...folderQuery(folder ?? ""), enabled: folder !== null });
  // The folder's threads name this one in the header.
  const threads = useQuery({ ...folderChatsQuery(folder ?? ""), enabled: folder !== null && !mainChat && !composing });
  const org = Boolean(record.data?.orgId);
  // A folder kept on another computer is talked to there.
  const device = useThisDevice();
  const keptOn = record.data?.localDevice ?? null;
  const elsewhere = keptOn !== null && keptOn !== device ? (record.data?.localDeviceName ?? keptOn) : null;

  const openedAt = useRef(Date.now() / 1000);
  const activeUntil = useRef(Date.now() + ACTIVE_MS);
  const chatRead = useQuery({
    ...chatQuery(folder, chat),
    enabled: readable,
    refetchInterval: (q) => {
      // The catalogue's interval keeps the count of failures in a row (and the back-off after them).
      const backoff = chatInterval(q);
      if (q.state.status === "error") return backoff;
      return q.state.data?.busy === true || Date.now() < activeUntil.current ? 2000 : 10_000;
    },
  });
  const view: ChatView | undefined = readable ? chatRead.data : undefined;
  const stored = view?.messages;
  const window_ = useMemo(() => (Array.isArray(stored) ? stored : []), [stored]);
  const busy = view?.busy === true;
  useBusy(busy);
  const wasBusy = useRef(busy);
  useEffect(() => {
    if (wasBusy.current && !busy) activeUntil.current = Date.now() + ACTIVE_MS;
    wasBusy.current = busy;
  }, [busy]);

  const taskId = typeof view?.taskId === "string" ? view.taskId : chat;
  // The assistant's open questions of this chat, answered on their cards after the messages.
  const needs = useQuery({ ...needsQuery(folder, taskId), enabled: readable && typeof taskId === "string" });
  const questions = (needs.data ?? []).filter((n) => n.type === "question");
  // The chat's open requests as its approval cards read them (the same query).
  const requests = useQuery({ ...needsQuery(folder, chat), enabled: folder !== null }).data ?? [];
  const seqNow = lastSeq(window_);
  const live = useLiveReply(taskId, busy, seqNow);

  // ---- page state ----
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const [error, setError] = useState<SendError | null>(null);
  const [stopped, setStopped] = useState(false);
  const [quote, setQuote] = useState<string | null>(null);
  const [edit, setEdit] = useState<Edit | null>(null);
  const [older, setOlder] = useState<{ messages: Message[]; exhausted: boolean }>({ messages: [], exhausted: false });
  const fetchingOlder = useRef(false);

  const list = useMemo(() => shownList(older.messages, window_), [older.messages, window_]);
  const outbox = entriesOf(useOutbox(), owner, folder, chat);
  const resent = useResent();

  // ---- moved or missing chat ----
  const status = isApiError(chatRead.error) ? chatRead.error.status : null;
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

  // ---- outbox reconciliation ----
  useEffect(() => {
    if (readable && view) applyReconcile(window_, folder, chat);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- whenever the chat's messages change, and at each read (for the 120 s rule)
  }, [view?.messages, chatRead.dataUpdatedAt]);

  // Back online: an error that said the network was down has healed.
  useEffect(
    () =>
      subscribeOffline(() => {
        if (!isOffline()) setError((e) => (e && e.text.includes(TEXT_OFFLINE) ? null : e));
      }),
    [],
  );

  // ---- jumps to other chats ----
  const followed = useRef(new Set<string>());
  useEffect(() => {
    const steps: Step[] = [
      ...(Array.isArray(view?.live) ? view.live : []),
      ...window_.flatMap((m) => (Array.isArray(m.events) ? m.events : [])),
    ];
    const dispatched = Array.isArray(view?.dispatched) ? view.dispatched : [];
    for (const j of jumpsOf(steps, openedAt.current, dispatched)) {
      if (followed.current.has(j.key)) continue;
      followed.current.add(j.key);
      nav.chat(j.project ?? folder ?? "", j.chat);
      return;
    }
  });

  // ---- sending ----
  const navAtStart = () => {
    const s = navigation.getState();
    return `${s.rail}|${s.projectId}|${s.chatId}|${s.composingNewChat}|${s.drafting}`;
  };

  const target: SendTarget = drafting
    ? { kind: "thread", folder: folder! }
    : composing
      ? { kind: "new-chat", held: heldFiles("new-app-chat") }
      : { kind: "chat", folder, chat };

  const loaded = composing || drafting || (record.data !== undefined && view !== undefined);
  const refuse = org || elsewhere !== null || !loaded || owner === null;

  const deliver = async (
    sentence: string,
    asRedo: number | null,
  ): Promise<{ ok: boolean; message?: string; key?: string }> => {
    if (asRedo !== null) {
      try {
        await run(redo, { folder, chat, seq: asRedo, text: sentence });
        return { ok: true };
      } catch (e) {
        return { ok: false, message: `没改成：${errorMessage(e)}` };
      }
    }
    const startedAt = navAtStart();
    const r = await sendSentence(sentence, target, {
      post: (f, c, text) => run(say, { folder: f, chat: c, text }),
      newThread: (f, text) => run(newChatInFolder, { id: f, text }),
      newChat: (text) => run(newAssistantChat, text) as Promise<{ id: string; projectId?: string }>,
      newChatFolder: (text) => run(createChatFolder, text),
      upload: (file, f) => uploadFile(file, f),
      open: (f, c) => {
        if (navAtStart() === startedAt) nav.chat(f, c);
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
      await run(stopChat, { folder, chat });
      setStopped(true);
    } catch (e) {
      showToast(`没停下：${errorMessage(e)}`);
    }
  };

  const topic = () => {
    run(changeTopic, { folder, chat }).catch((e: unknown) => showToast(`没换成：${errorMessage(e)}`));
  };

  const latestSend = useRef(send);
  latestSend.current = send;
  const latestStop = useRef(stop);
  latestStop.current = stop;
  const busyRef = useRef(busy);
  busyRef.current = busy;
  useEffect(() => {
    const stops = [
      on("say", (text) => {
        if (typeof text === "string") void latestSend.current(text);
      }),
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

  // ---- scrolling and paging ----
  const scroller = useRef<HTMLDivElement>(null);
  const atBottom = useRef(true);
  const [showLatest, setShowLatest] = useState(false);
  const lastInput = useRef(0);
  const anchor = useRef<number | null>(null);

  const toBottom = useCallback(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
    atBottom.current = true;
    setShowLatest(false);
  }, []);

  const loadOlder = useCallback(async () => {
    if (fetchingOlder.current || !readable) return false;
    const stored = storedOf(list);
    if (!offersOlder(window_, older.exhausted) || stored.length === 0) return false;
    fetchingOlder.current = true;
    const el = scroller.current;
    try {
      const page = await olderMessages(folder, chat, stored[0].seq, PAGE);
      const got = Array.isArray(page?.messages) ? page.messages : [];
      anchor.current = el ? el.scrollHeight - el.scrollTop : null;
      setOlder((o) => ({ messages: shownList(got, o.messages), exhausted: got.length < PAGE }));
      return got.length > 0;
    } catch {
      setOlder((o) => ({ ...o, exhausted: true }));
      showToast("更早的记录没读出来");
      return false;
    } finally {
      fetchingOlder.current = false;
    }
  }, [readable, list, window_, older.exhausted, folder, chat]);

  // The prepended page keeps what the user was looking at in place.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && anchor.current !== null) {
      el.scrollTop = el.scrollHeight - anchor.current;
      anchor.current = null;
    }
  }, [older.messages.length]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const bottom = el.scrollHeight - el.scrollTop - el.clientHeight <= STICK_PX;
    atBottom.current = bottom;
    setShowLatest(!bottom);
    if (el.scrollTop <= STICK_PX) void loadOlder();
  };

  const last = list[list.length - 1];
  const undoChip = useTurnUndo(folder, chat, last?.seq ?? 0, busy);
  const ownCount = list.filter((m) => m.author === "you").length + outbox.length;
  const firstLoad = useRef(true);
  useLayoutEffect(() => {
    if (!view && !composing) return;
    if (firstLoad.current) {
      firstLoad.current = false;
      toBottom();
      return;
    }
    if (atBottom.current && Date.now() - lastInput.current > INPUT_QUIET_MS) toBottom();
  }, [list.length, last?.text, live, busy, outbox.length, view, composing, toBottom]);
  const ownBefore = useRef(ownCount);
  useLayoutEffect(() => {
    if (ownCount > ownBefore.current) toBottom();
    ownBefore.current = ownCount;
  }, [ownCount, toBottom]);
  useEffect(() => {
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => {
      if (atBottom.current && Date.now() - lastInput.current > INPUT_QUIET_MS) toBottom();
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [toBottom]);

  // A navigation focus: the message in the middle, flashed; older pages first when it is not loaded yet.
  const focus = useNav((s) => s.focus);
  useEffect(() => {
    if (typeof focus !== "number" || !view) return;
    const el = document.getElementById(`msg-${focus}`);
    if (el) {
      el.scrollIntoView({ block: "center", behavior: "smooth" });
      el.classList.add("flash");
      setTimeout(() => el.classList.remove("flash"), 1600);
      navigate({ focus: null }, "history");
      return;
    }
    const firstSeq = storedOf(list)[0]?.seq ?? 0;
    if (focus < firstSeq && offersOlder(window_, older.exhausted)) {
      void loadOlder();
      return;
    }
    showToast("那一句已经找不到了");
    navigate({ focus: null }, "history");
  }, [focus, view, list, window_, older.exhausted, loadOlder]);

  // ---- drops ----
  const [dropping, setDropping] = useState(false);
  const dropsAllowed = !org && elsewhere === null && (chat !== null || folder !== null || composing) && !drafting;
  const onDragOver = (e: DragEvent) => {
    if (!dropsAllowed || !e.dataTransfer.types.includes("Files")) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "copy";
    setDropping(true);
  };
  const onDrop = (e: DragEvent) => {
    setDropping(false);
    if (!dropsAllowed) return;
    e.preventDefault();
    const files: File[] = [];
    const folders: File[] = [];
    for (const item of Array.from(e.dataTransfer.items)) {
      const f = item.getAsFile();
      if (!f) continue;
      files.push(f);
      if (item.webkitGetAsEntry?.()?.isDirectory) folders.push(f);
    }
    if (files.length === 0) files.push(...Array.from(e.dataTransfer.files));
    emit("attach", { files, folders });
  };

  // ---- what the page shows ----
  const name = record.data?.name ?? "";
  const inFolder = record.data?.kind === "project" && !mainChat;
  const thread = (threads.data ?? []).find((t) => t.id === (chat ?? taskId));
  const title = composing
    ? "新对话"
    : mainChat
      ? (assistant?.name ?? "Tovix")
      : headerTitle({ thread: thread?.primary ? null : thread?.title, name, inFolder, drafting });
  const channel = (thread?.channel ?? record.data?.channel ?? null) as HeaderChannel | null;
  const headChat: HeaderChat | null =
    folder !== null && !composing && !mainChat && !drafting
      ? {
          projectId: folder,
          thread: thread?.id ?? chat,
          primary: thread?.primary ?? chat === null,
          title,
          pinned: Boolean(thread?.pinned ?? record.data?.pinned),
          folder: inFolder ? folder : null,
          unread: Number(thread?.unread ?? 0) > 0,
          channel,
        }
      : null;
  const chatMenu = useChatEntries(headChat);
  const own = headChat !== null && chatMenu.entries.length > 0;
  const folderGroup: MenuEntry[] =
    inFolder && folder !== null
      ? [
          ...(onFolderSettings
            ? [{ label: "文件夹设置…", icon: "gearshape" as const, onClick: () => onFolderSettings(folder) }]
            : []),
          { label: "在这个文件夹里新开一条", icon: "plus", onClick: () => draftIn(folder) },
        ]
      : [];
  const menu = titleEntries([folderGroup, headChat ? chatMenu.entries : [], panels ?? []]);
  const filed = view?.filed && typeof view.filed === "object" ? view.filed : null;
  const placeholder = elsewhere
    ? `这个文件夹在「${elsewhere}」上，去那台电脑上接着聊`
    : !loaded
      ? "等对话读出来再说"
      : record.data?.kind === "project" && !mainChat
        ? folderPlaceholder(name)
        : "接着说……";
  const breaks = dayBreaks(list.filter((m) => m.seq > 0));
  const proactive = proactiveSeqs(list);
  const lastOwnPlain = [...list].reverse().find((m) => m.author === "you" && !m.kind);
  const lastSentence = lastOwnPlain ? splitMarkers(splitQuote(String(lastOwnPlain.text ?? "")).rest).body : "";
  const working = view?.working ?? null;
  const stalled = view?.stalled ?? null;
  const replies = !busy && last && Array.isArray(last.replies) ? last.replies.map(String) : [];
  const liveSteps = Array.isArray(view?.live) ? view.live : [];
  const helpers = Array.isArray(view?.helpers) ? view.helpers : [];
  const quoteFromRow = (text: string) => {
    setQuote(text);
    focusComposerNextFrame();
  };
  const rowMenu = useRowMenu(quoteFromRow);

  // A starter goes into the draft on a line of its own, once.
  const addStarter = (prompt: string) => {
    if (!prompt || draft.includes(prompt)) return;
    setDraftText(draft.trim() ? `${draft.replace(/\s+$/, "")}\n${prompt}` : prompt);
    focusComposerNextFrame();
  };

  let area;
  if (folder !== null && !composing && !drafting && record.isPending)
    area = <p className="chat-note c-muted">正在读对话…</p>;
  else if (org)
    area = (
      <p className="chat-note c-muted">
        这一条是组织里 Tovix 干活的地方。{" "}
        <button type="button" className="link-btn" onClick={() => nav.rail("org")}>
          去「组织」看往来
        </button>
      </p>
    );
  else if (composing) area = <ChatStarters onPick={addStarter} />;
  else if (drafting) area = <p className="chat-note c-muted">在「{name}」里新开一条：说第一句就开起来。</p>;
  else if (chatRead.isError && !view)
    area = (
      <div className="chat-note" role="alert">
        <p>这条对话没读出来</p>
        <p className="c-muted">{chatRead.error.message}</p>
        <Button kind="secondary" onClick={() => void chatRead.refetch()}>
          {chatRead.isFetching ? "正在读…" : "再试一次"}
        </Button>
      </div>
    );
  else if (!view)
    area = (
      <div className="chat-skeleton">
        <SkeletonRows count={4} />
      </div>
    );
  else
    area = (
      <>
        {offersOlder(window_, older.exhausted) && (
          <div className="chat-older" aria-hidden>
            <SkeletonRows count={2} />
          </div>
        )}
        {list.map((m) => {
          const mine = m.author === "you";
          return (
            <Fragment key={m.seq}>
              {breaks.has(m.seq) && typeof m.at === "number" && (
                <div className="day-divider" role="separator">
                  {longDate(m.at)}
                </div>
              )}
              <MessageRow
                m={m}
                chat={chat}
                live={busy && m === last}
                proactive={!mine && proactive.has(m.seq)}
                written={mine ? typedAt(m, resent, folder, chat) : null}
                chips={m === last ? replies : undefined}
                onChip={(r) => void send(r)}
                onQuote={quoteFromRow}
                onAsk={askFromBlock}
                after={
                  m.seq === editSeq && (
                    <button type="button" className="msg-edit link-btn" onClick={() => beginEdit(m)}>
                      改这句
                    </button>
                  )
                }
              />
              {!mine && undoChip(m.seq)}
            </Fragment>
          );
        })}
        {outbox.map((e) => (
          <div key={e.id} className="msg-row">
            <div className={e.sent === undefined ? "msg you queued" : "msg you"}>
              <div className="msg-text">{e.text}</div>
              {e.failed !== undefined ? (
                <div className="msg-time c-danger">
                  没发出去：{e.failed}{" "}
                  <button
                    type="button"
                    className="link-btn"
                    onClick={() => {
                      retryEntry(e.id);
                      flushNow(owner);
                    }}
                  >
                    重发
                  </button>{" "}
                  <button type="button" className="link-btn" onClick={() => dropEntry(e.id)}>
                    不要了
                  </button>
                </div>
              ) : (
                e.sent === undefined && <div className="msg-time c-muted">等网络，来网自动发</div>
              )}
            </div>
          </div>
        ))}
        <ChatNeeds folder={folder} chat={chat} />
        {busy && (
          <>
            {live && (
              <div className="msg-row">
                <div className="msg agent live">
                  <div className="msg-text">
                    <ReplyText text={live} ui={{ chat, seq: null, onAsk: askFromBlock, live: true }} />
                  </div>
                </div>
              </div>
            )}
            <StatusLine steps={liveSteps} phase={view?.phase} live={live} doing={working?.doing ?? null} />
            {helpers.length > 0 && <HelperList helpers={helpers} />}
          </>
        )}
        {questions.map((n) => (
          <div key={n.id} className="msg-row">
            <div className="msg agent chat-question">
              <QuestionCard need={n} assistant={assistant?.name ?? "Tovix"} />
            </div>
          </div>
        ))}
        {mainChat && !busy && <MemoryNotice onOpen={() => nav.rail("memory")} />}
        {stalled?.text && (
          <p className="chat-note c-muted">
            {typeof stalled.retryAt === "number"
              ? `${stalled.text}，${clock(stalled.retryAt)} 左右。`
              : `${stalled.text}。`}
            你的话已经收到，不用重发。
          </p>
        )}
        {!busy && stopped && last?.kind !== "error" && <p className="chat-note c-muted">已停下</p>}
        {elsewhere !== null && <p className="chat-note c-muted">这个文件夹在「{elsewhere}」上，去那台电脑上接着聊。</p>}
        {elsewhere === null &&
          !busy &&
          list.length === 0 &&
          outbox.length === 0 &&
          requests.length === 0 &&
          questions.length === 0 &&
          (mainChat || (!inFolder && channel === null) ? (
            <ChatStarters onPick={addStarter} />
          ) : (
            <p className="chat-note c-muted">跟它说一句你想办的事。</p>
          ))}
      </>
    );

  const shownError = error && error.key === key ? error : null;
  return (
    <div
      className={dropping ? "chat-page dropping" : "chat-page"}
      onDragOver={onDragOver}
      onDragLeave={(e) => {
        if (e.currentTarget === e.target) setDropping(false);
      }}
      onDrop={onDrop}
    >
      <ChatHeader
        title={title}
        busy={busy && !composing}
        channel={headChat?.channel}
        own={own}
        entries={menu}
        handover={Boolean(view?.handover)}
        chat={typeof taskId === "string" ? taskId : null}
        filed={filed}
      />
      {chatMenu.layer}
      <div
        ref={scroller}
        className="chat-scroll"
        onScroll={onScroll}
        onWheel={() => (lastInput.current = Date.now())}
        onPointerDown={() => (lastInput.current = Date.now())}
        onKeyDown={() => (lastInput.current = Date.now())}
      >
        <div className="chat-list" role="log" aria-label="对话" onContextMenu={rowMenu.onContextMenu}>
          {area}
        </div>
        {rowMenu.menu}
      </div>
      {showLatest && (
        <button type="button" className="chat-latest ring" aria-label="回到最新" title="回到最新" onClick={toBottom}>
          ↓
        </button>
      )}
      {dropping && <div className="chat-drop">松手就加到这条对话</div>}
      <Composer
        className={edit ? "composer-edit" : undefined}
        value={draft}
        onChange={setDraftText}
        placeholder={placeholder}
        sending={sending}
        target={composing || drafting ? null : folder}
        held={composing ? heldFiles("new-app-chat") : undefined}
        onSend={(t) => void send(t)}
        onStop={busy ? stop : undefined}
        onTopic={mainChat ? topic : undefined}
        onEscape={edit ? endEdit : undefined}
        disabled={!loaded || org || elsewhere !== null}
        quote={quote}
        lastSentence={lastSentence}
        slotKey={key}
      >
        {shownError && (
          <div className="chat-error" role="alert">
            <span>
              {shownError.text}
              {shownError.retry !== null && ` · 原话「${first(shownError.retry, 16)}…」`}
            </span>
            <button type="button" className="link-btn" onClick={() => void resend(shownError)}>
              {shownError.retry !== null ? "重发这句" : "重发"}
            </button>
            <IconButton icon="xmark" label="知道了" onClick={() => setError(null)} />
          </div>
        )}
        {edit && (
          <div className="chat-edit-chip">
            <span>改上一句：发出去它会丢掉上一轮的回答，照这句重新回答</span>
            <button type="button" className="link-btn" onClick={endEdit}>
              不改了
            </button>
          </div>
        )}
        {quote !== null && (
          <div className="chat-quote">
            <span className="c-muted">引用：</span>
            {first(quote, 60)}
            <IconButton icon="xmark" label="不引用了" onClick={() => setQuote(null)} />
          </div>
        )}
      </Composer>
    </div>
  );
}
