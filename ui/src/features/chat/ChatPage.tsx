// The chat page: one chat with the assistant, its live reply while a turn
// runs, paging back, the offline send queue and the composer at the bottom.
// The page's jobs are hooks beside it: the read and live reply (useStream),
// sending (useSend), paging back (usePaging), the outbox (useChatOutbox, its
// rows in OutboxRows), the scrolling box (useView) and drops (useDrops).
import { Fragment, useRef, type ComponentType, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { accountQuery, assistantQuery, folderChatsQuery, folderQuery, needsQuery } from "../../api";
import { Button, draftKey, IconButton, splitQuote, SkeletonRows, type MenuEntry } from "../../kit";
import { emit } from "../../lib/events";
import { clock, dayBreaks, longDate } from "../../lib/time";
import { useThisDevice } from "../../api/localchat/sync";
import { nav, navigate, useNav } from "../../nav";
import { ChatHeader, headerTitle, titleEntries, type HeaderChannel } from "./header";
import { ChatNeeds } from "../../widgets/needs";
import { ReplyText } from "../../widgets/reply";
import { Composer } from "../../widgets/composer/Composer";
import { splitMarkers } from "../../widgets/composer/markers";
import { typedAt } from "./outbox";
import { OutboxRows } from "./OutboxRows";
import { useDrops } from "./useDrops";
import { QuestionCard } from "../../widgets/needs/questions";
import { HelperList, MessageRow, StatusLine, useRowMenu } from "./rows";
import { heldFiles } from "../../widgets/composer/slots";
import { MemoryNotice, useTurnUndo } from "../../widgets/folders/TurnUndo";
import { ChatStarters } from "../../widgets/starters/Starters";
import type { ChatRef } from "../../api";
import { first, useChatOutbox } from "./useChatOutbox";
import { usePaging } from "./usePaging";
import { focusComposerNextFrame, useSend } from "./useSend";
import { useChatStream } from "./useStream";
import { useFocusJump, useFollowJumps, useScroll } from "./useView";
import { folderPlaceholder, proactiveSeqs } from "./view";
import "./chat.css";

export { useOutboxFlush } from "./useChatOutbox";

// A block's ask goes to the assistant as an ordinary sentence of this chat.
const askFromBlock = (text: string, values: Readonly<Record<string, unknown>>) =>
  emit("say", `〔界面〕${text}\n值：${JSON.stringify(values)}`);

// A new thread of the folder, begun in the composer.
const draftIn = (folder: string) =>
  navigate({ rail: null, page: "chat", projectId: folder, chatId: null, focus: null, stage: null, drafting: true });

// The open chat as the chat list's menu acts on it, with its channel named.
export type HeaderChat = Omit<ChatRef, "channel" | "shift"> & { channel: HeaderChannel | null };

export interface ChatMenu {
  entries: readonly MenuEntry[];
  // Where the entries' dialogs open.
  layer: ReactNode;
}

// Hands the open chat's own entries (rename, pin, move…) to its children.
export interface ChatMenuProps {
  chat: HeaderChat | null;
  children: (menu: ChatMenu) => ReactNode;
}

export interface ChatPageProps {
  // The right panels the desk offers, as the last entries of the title menu.
  panels?: readonly MenuEntry[];
  // The chat's own entries of the title menu, given by the chat list.
  ChatMenu?: ComponentType<ChatMenuProps>;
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

const NoChatMenu = ({ children }: ChatMenuProps) => children({ entries: [], layer: null });

function ChatBody({
  folder,
  chat,
  composing,
  drafting,
  owner,
  panels,
  ChatMenu = NoChatMenu,
  onFolderSettings,
}: ChatPageProps & {
  folder: string | null;
  chat: string | null;
  composing: boolean;
  drafting: boolean;
  owner: string | null;
}) {
  const key = draftKey({ newChat: composing, newInFolder: drafting ? folder : null, chatId: chat, folderId: folder });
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

  const { read: chatRead, view, messages, busy, taskId, live } = useChatStream({ folder, chat, readable, mainChat });
  // The assistant's open questions of this chat, answered on their cards after the messages.
  const needs = useQuery({ ...needsQuery(folder, taskId), enabled: readable && typeof taskId === "string" });
  const questions = (needs.data ?? []).filter((n) => n.type === "question");
  // The chat's open requests as its approval cards read them (the same query).
  const requests = useQuery({ ...needsQuery(folder, chat), enabled: folder !== null }).data ?? [];

  const scroller = useRef<HTMLDivElement>(null);
  const { list, more, loadOlder } = usePaging({ scroller, readable, folder, chat, messages });
  const { entries: outbox, resent } = useChatOutbox({
    owner,
    folder,
    chat,
    view,
    messages,
    readAt: chatRead.dataUpdatedAt,
  });
  useFollowJumps(view, messages, folder);

  const loaded = composing || drafting || (record.data !== undefined && view !== undefined);
  const s = useSend({
    key,
    target: drafting
      ? { kind: "thread", folder: folder! }
      : composing
        ? { kind: "new-chat", held: heldFiles("new-app-chat") }
        : { kind: "chat", folder, chat },
    folder,
    chat,
    composing,
    owner,
    refuse: org || elsewhere !== null || !loaded || owner === null,
    list,
    busy,
  });
  const { draft, setDraft: setDraftText, quote, setQuote, edit } = s;

  const last = list[list.length - 1];
  const undoChip = useTurnUndo(folder, chat, last?.seq ?? 0, busy);
  const scroll = useScroll({ scroller, list, live, busy, queued: outbox.length, view, composing, loadOlder });
  useFocusJump({ view, list, more, loadOlder });

  const drops = useDrops(!org && elsewhere === null && (chat !== null || folder !== null || composing) && !drafting);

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
  const folderGroup: MenuEntry[] =
    inFolder && folder !== null
      ? [
          ...(onFolderSettings
            ? [{ label: "文件夹设置…", icon: "gearshape" as const, onClick: () => onFolderSettings(folder) }]
            : []),
          { label: "在这个文件夹里新开一条", icon: "plus", onClick: () => draftIn(folder) },
        ]
      : [];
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
        {more && (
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
                onChip={(r) => void s.send(r)}
                onQuote={quoteFromRow}
                onAsk={askFromBlock}
                after={
                  m.seq === s.editSeq && (
                    <button type="button" className="msg-edit link-btn" onClick={() => s.beginEdit(m)}>
                      改这句
                    </button>
                  )
                }
              />
              {!mine && undoChip(m.seq)}
            </Fragment>
          );
        })}
        <OutboxRows entries={outbox} owner={owner} />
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
        {!busy && s.stopped && last?.kind !== "error" && <p className="chat-note c-muted">已停下</p>}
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

  const shownError = s.error;
  return (
    <div
      className={drops.dropping ? "chat-page dropping" : "chat-page"}
      onDragOver={drops.onDragOver}
      onDragLeave={drops.onDragLeave}
      onDrop={drops.onDrop}
    >
      <ChatMenu chat={headChat}>
        {(chatMenu) => (
          <>
            <ChatHeader
              title={title}
              busy={busy && !composing}
              channel={headChat?.channel}
              own={headChat !== null && chatMenu.entries.length > 0}
              entries={titleEntries([folderGroup, headChat ? chatMenu.entries : [], panels ?? []])}
              handover={Boolean(view?.handover)}
              chat={typeof taskId === "string" ? taskId : null}
              filed={filed}
            />
            {chatMenu.layer}
          </>
        )}
      </ChatMenu>
      <div
        ref={scroller}
        className="chat-scroll"
        onScroll={scroll.onScroll}
        onWheel={scroll.onInput}
        onPointerDown={scroll.onInput}
        onKeyDown={scroll.onInput}
      >
        <div className="chat-list" role="log" aria-label="对话" onContextMenu={rowMenu.onContextMenu}>
          {area}
        </div>
        {rowMenu.menu}
      </div>
      {scroll.showLatest && (
        <button
          type="button"
          className="chat-latest ring"
          aria-label="回到最新"
          title="回到最新"
          onClick={scroll.toBottom}
        >
          ↓
        </button>
      )}
      {drops.dropping && <div className="chat-drop">松手就加到这条对话</div>}
      <Composer
        className={edit ? "composer-edit" : undefined}
        value={draft}
        onChange={setDraftText}
        placeholder={placeholder}
        sending={s.sending}
        target={composing || drafting ? null : folder}
        held={composing ? heldFiles("new-app-chat") : undefined}
        onSend={(t) => void s.send(t)}
        onStop={busy ? s.stop : undefined}
        onTopic={mainChat ? s.topic : undefined}
        onEscape={edit ? s.endEdit : undefined}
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
            <button type="button" className="link-btn" onClick={() => void s.resend(shownError)}>
              {shownError.retry !== null ? "重发这句" : "重发"}
            </button>
            <IconButton icon="xmark" label="知道了" onClick={s.dismissError} />
          </div>
        )}
        {edit && (
          <div className="chat-edit-chip">
            <span>改上一句：发出去它会丢掉上一轮的回答，照这句重新回答</span>
            <button type="button" className="link-btn" onClick={s.endEdit}>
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
