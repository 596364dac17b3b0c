// One message of a chat, drawn by its kind: the user's bubble, the assistant's
// reply with its steps, chips and actions, dividers, captions and jump strips.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Icon } from "../../../kit";
import { clock, dayClock } from "../../../lib/time";
import { splitQuote } from "../../../kit";
import { nav } from "../../../nav";
import { copy_text, ReplyText, ZWSP } from "../../../widgets/reply";
import type { Message } from "../view";
import { viaLabel } from "./labels";
import { ReplySteps } from "./Steps";

const CLIP_PX = 300;
const COPIED_MS = 2500;

export interface RowProps {
  m: Message;
  chat: string | null;
  // The last message while a turn runs: its open blocks are not final yet.
  live: boolean;
  proactive: boolean;
  // When the user wrote an own message (the outbox keeps it), if known.
  written: number | null;
  chips?: readonly string[];
  onChip?: (text: string) => void;
  onQuote: (text: string) => void;
  onAsk?: (text: string, values: Readonly<Record<string, unknown>>) => void;
  // Shown after the row (the edit link of the last sentence).
  after?: ReactNode;
}

const records = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
const str = (v: unknown): string => (typeof v === "string" ? v : "");

// The selection's text when it lies wholly inside `el`.
function selectionIn(el: HTMLElement | null): string | null {
  const sel = window.getSelection();
  if (!el || !sel || sel.isCollapsed || sel.rangeCount === 0) return null;
  const range = sel.getRangeAt(0);
  if (!el.contains(range.commonAncestorContainer)) return null;
  const text = sel.toString().replaceAll(ZWSP, "").trim();
  return text || null;
}

function Actions({
  text,
  box,
  onQuote,
}: {
  text: string;
  box: React.RefObject<HTMLElement | null>;
  onQuote: (t: string) => void;
}) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    void navigator.clipboard?.writeText(copy_text(text)).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => undefined,
    );
  };
  const quote = () => {
    const part = selectionIn(box.current);
    window.getSelection()?.removeAllRanges();
    const whole = part ?? copy_text(text).trim();
    if (whole) onQuote(whole);
  };
  return (
    <div className="row-actions">
      <button type="button" className="row-action" title="复制这条" onClick={copy}>
        <Icon name="doc.on.doc" size={13} />
        {copied ? "已复制" : "复制"}
      </button>
      <button type="button" className="row-action" title="引用（先在这条里选一段，就只引那段）" onClick={quote}>
        <Icon name="quote.opening" size={13} />
        引用
      </button>
    </div>
  );
}

function OwnBubble({ m, written, onQuote, after }: RowProps) {
  const text = str(m.text);
  const { quote, rest } = splitQuote(text);
  const body = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const [tall, setTall] = useState(false);
  const [open, setOpen] = useState(false);
  useLayoutEffect(() => {
    const el = body.current;
    if (el) setTall(el.scrollHeight > CLIP_PX);
  }, [rest]);
  const channel = viaLabel(m.via);
  const group = str(m.viaGroup);
  const org = str(m.viaOrg);
  const labels: ReactNode[] = [];
  if (channel)
    labels.push(
      <span key="via" title={org ? `${org} 的群机器人` : undefined}>
        {group ? `${channel} · ${group}` : channel}
      </span>,
    );
  if (str(m.askedIn)) labels.push(<span key="asked">在{str(m.askedIn)}里问的</span>);
  if (m.merged) labels.push(<span key="merged">并进这一轮</span>);
  return (
    <div className="msg-row">
      <div ref={box} id={`msg-${m.seq}`} className={m.pending ? "msg you pending" : "msg you"} data-seq={m.seq}>
        {quote !== null && <div className="msg-quote c-muted">{quote}</div>}
        <div ref={body} className={tall && !open ? "msg-text clipped" : "msg-text"}>
          {rest}
        </div>
        {tall && (
          <button type="button" className="link-btn msg-more" onClick={() => setOpen(!open)}>
            {open ? "收起" : "展开"}
          </button>
        )}
        {written !== null && <div className="msg-time c-muted">写于 {clock(written)}</div>}
      </div>
      {labels.length > 0 && <div className="row-labels c-muted">{labels}</div>}
      <Actions text={text} box={box} onQuote={onQuote} />
      {after}
    </div>
  );
}

function AssistantRow({ m, chat, live, proactive, chips, onChip, onQuote, onAsk, after }: RowProps) {
  const box = useRef<HTMLDivElement>(null);
  const text = str(m.text);
  const steps = Array.isArray(m.events) ? m.events : [];
  const at = typeof m.at === "number" ? m.at : null;
  const label =
    m.kind === "digest"
      ? "今日回顾"
      : m.kind === "schedule" && at !== null
        ? `定时 · ${dayClock(at)}`
        : proactive && at !== null
          ? dayClock(at)
          : null;
  const failed = m.kind === "failed";
  return (
    <div className="msg-row">
      <div ref={box} id={`msg-${m.seq}`} className={m.kind ? `msg agent kind-${m.kind}` : "msg agent"} data-seq={m.seq}>
        {label && <div className="msg-time row-label c-muted">{label}</div>}
        <ReplySteps steps={steps} />
        {failed ? (
          <div className="msg-text row-caption c-muted">{text}</div>
        ) : (
          <div className="msg-text">
            <ReplyText
              text={text}
              ui={{
                chat,
                seq: m.seq > 0 ? m.seq : null,
                uiState: records(m.uiState),
                uiActions: records(m.uiActions),
                onAsk,
                live,
              }}
            />
          </div>
        )}
      </div>
      {chips && chips.length > 0 && (
        <div className="chat-replies">
          {chips.map((c, i) => (
            <button
              key={i}
              type="button"
              className={i === 0 ? "row-chip first" : "row-chip"}
              style={{ animationDelay: `${50 + 30 * Math.min(i, 8)}ms` }}
              onClick={() => onChip?.(c)}
            >
              {c}
            </button>
          ))}
        </div>
      )}
      {!failed && <Actions text={text} box={box} onQuote={onQuote} />}
      {after}
    </div>
  );
}

function Plain({ m, className, children }: { m: Message; className: string; children: ReactNode }) {
  return (
    <div className="msg-row">
      <div id={`msg-${m.seq}`} className={className} data-seq={m.seq}>
        {children}
      </div>
    </div>
  );
}

export function MessageRow(props: RowProps) {
  const { m } = props;
  const text = str(m.text);
  const kind = m.kind;
  const from = records(m.from);
  if (kind === "project" && str(m.projectId))
    return (
      <Plain m={m} className="msg agent kind-project">
        <button
          type="button"
          className="row-jump"
          aria-description="打开那条对话"
          onClick={() => nav.chat(str(m.projectId))}
        >
          <span>{text}</span>
          <Icon name="chevron.right" size={14} />
        </button>
      </Plain>
    );
  if (kind === "dispatch" && from) {
    const title = str(from.title);
    return (
      <Plain m={m} className="msg agent kind-dispatch">
        <button
          type="button"
          className="row-strip link-btn"
          title={`回「${title}」`}
          onClick={() => nav.chat(str(from.projectId), str(from.chatId) || null)}
        >
          Tovix 派的活 · 从「{title}」
        </button>
        <div className="msg-text">
          <ReplyText text={text} small />
        </div>
      </Plain>
    );
  }
  if (kind === "compacted" || kind === "topic")
    return (
      <Plain m={m} className={`msg row-divider kind-${kind}`}>
        <span role="separator">{kind === "topic" && text.trim() === "" ? "换了个话题" : text}</span>
      </Plain>
    );
  if (kind === "ui_action" || kind === "ui_ask" || kind === "decision" || kind === "changes")
    return (
      <Plain m={m} className={`msg agent row-caption kind-${kind}`}>
        <div className="msg-text">{text}</div>
      </Plain>
    );
  if (m.author === "you") return <OwnBubble {...props} />;
  return <AssistantRow {...props} />;
}
