// The card of one waiting approval: what the assistant wants to do, and
// approve / reject with the keyboard shortcuts, the reject box, the choice of
// how to ask in future and the take-back hold for anything that sends or spends.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { decide, defaultsQuery, type Decision, type Json, type Need, runMutation } from "../../api";
import { Button, Segmented } from "../../kit";
import { actionWord, APPROVAL_POLICIES, isWeighty, money, needLabel } from "../../kit/page/approvals";
import { cancelSend, holdSend, useHeld } from "../../kit/stores/hold";
import { focusedNeed, moveOnFrom, useNeedFocus, type WaitingItem } from "../../lib/nextWaiting";
import { age, until } from "../../lib/time";
import { nav } from "../../nav";
import { ReplyText } from "../reply";
import { foldedText } from "./fold";
import "./needs.css";

type Policy = (typeof APPROVAL_POLICIES)[number]["id"];
type Surface = "main" | "tray" | "pet";

interface Draft {
  to?: string;
  cc?: string;
  subject?: string;
  body?: string;
}

export interface NeedCardProps {
  need: Need;
  // The window drawing the card (the main window unless told); the tray sends
  // weighty approvals at once, every other window holds them first.
  surface?: Surface;
}

function text(v: unknown): string {
  return typeof v === "string" ? v : "";
}

function draftOf(need: Need): Draft | null {
  const d = need.draft;
  return d && typeof d === "object" ? (d as Draft) : null;
}

function isPolicy(v: unknown): v is Policy {
  return APPROVAL_POLICIES.some((p) => p.id === v);
}

function DraftBody({ body }: { body: string }) {
  const [open, setOpen] = useState(false);
  const short = foldedText(body);
  return (
    <>
      <div className="need-draft-body">{open || short === null ? body : short}</div>
      {short !== null && (
        <button type="button" className="link-btn" onClick={() => setOpen((o) => !o)}>
          {open ? "收起" : "展开全文"}
        </button>
      )}
    </>
  );
}

export function NeedCard({ need, surface = "main" }: NeedCardProps) {
  const client = useQueryClient();
  const defaults = useQuery(defaultsQuery()).data as { defaults?: { policy?: unknown } } | undefined;
  const preset = defaults?.defaults?.policy;
  const held = useHeld(need.id);
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [rejecting, setRejecting] = useState(false);
  const [reason, setReason] = useState("");
  const [asking, setAsking] = useState(false);
  const [policy, setPolicy] = useState<Policy | null>(null);
  const approveRef = useRef<HTMLButtonElement>(null);
  const rejectRef = useRef<HTMLButtonElement>(null);
  const takeBackRef = useRef<HTMLButtonElement>(null);
  const wasHeld = useRef(false);
  const cardRef = useRef<HTMLElement>(null);
  useNeedFocus(need.id, cardRef);

  const draft = draftOf(need);
  const weighty = isWeighty(need);
  const busy = pending || held;
  const title = text(need.title);
  const scope = Array.isArray(need.scope) ? need.scope.filter((s): s is string => typeof s === "string") : [];
  const amount = typeof need.amountCents === "number" ? need.amountCents : null;

  useEffect(() => {
    if (held) takeBackRef.current?.focus();
    else if (wasHeld.current) approveRef.current?.focus();
    wasHeld.current = held;
  }, [held]);

  function post(vars: Decision): void {
    setPending(true);
    setError(null);
    runMutation(decide, vars, client).then(
      () => {
        setPending(false);
        setRejecting(false);
        setReason("");
        if (focusedNeed() === need.id) moveOn();
      },
      (e: Error) => {
        setPending(false);
        setError(e.message);
      },
    );
  }

  // Next-item navigation stood at this need: on to the next waiting one.
  function moveOn(): void {
    const todo = client.getQueryData<Json>(["todo"]);
    const waiting = (Array.isArray(todo?.waiting) ? todo.waiting : []) as WaitingItem[];
    moveOnFrom(need.id, {
      waiting,
      openChat: (n) => typeof n.projectId === "string" && nav.chat(n.projectId, n.taskId ?? null),
    });
  }

  function decision(action: "approve" | "reject", note = ""): Decision {
    return { id: need.id, action, note, ...(policy !== null && { policy }) };
  }

  function approve(): void {
    if (busy) return;
    const vars = decision("approve");
    if (weighty && surface !== "tray") holdSend(need.id, () => post(vars));
    else post(vars);
  }

  function openReject(): void {
    if (busy) return;
    setRejecting(true);
  }

  function cancelReject(): void {
    setRejecting(false);
    setReason("");
    // The box unmounts first; the button is there again on the next frame.
    setTimeout(() => rejectRef.current?.focus(), 0);
  }

  function onKeyDown(e: KeyboardEvent<HTMLElement>): void {
    if (!e.ctrlKey || e.repeat || busy || rejecting) return;
    if (e.key === "Enter" && !need.org) {
      e.preventDefault();
      approve();
    } else if (e.key === "Backspace") {
      e.preventDefault();
      openReject();
    }
  }

  const caption = draft ? "批准后原样发出" : text(need.lasts) || "只管这一趟";
  const expires = typeof need.expiresAt === "number" ? ` · ${until(need.expiresAt)}作废` : "";
  const approveWord = draft ? "批准并发送" : "批准";
  const shownPolicy = policy ?? (isPolicy(preset) ? preset : "all");

  return (
    <section
      ref={cardRef}
      tabIndex={-1}
      className="need-card"
      aria-label="等你批准"
      data-need={need.id}
      onKeyDown={onKeyDown}
    >
      <header className="need-head">
        <h3 className="need-label">{needLabel(need)}</h3>
        <span className="need-caption c-muted">{caption}</span>
        <span className="need-time c-muted">
          {age(need.at as number | undefined)}
          {expires}
        </span>
      </header>
      {draft ? (
        <div className="need-draft">
          <div className="need-subject">{text(draft.subject)}</div>
          <div className="need-to c-muted">
            发给 {text(draft.to)}
            {draft.cc ? `，抄送 ${draft.cc}` : ""}
          </div>
          <hr />
          <DraftBody body={text(draft.body)} />
        </div>
      ) : (
        <div className="need-body">
          {title && <div className="need-title">{title}</div>}
          {text(need.body) && <ReplyText text={text(need.body)} small />}
          {amount !== null && <div className="need-amount">涉及金额 {money(amount)}</div>}
          {(text(need.summary) || scope.length > 0) && (
            <div className="need-lets c-muted">
              批准后放行{" "}
              {text(need.summary) ? (
                <code>{text(need.summary)}</code>
              ) : (
                scope.map((s) => <code key={s}>{actionWord(s)}</code>)
              )}
            </div>
          )}
        </div>
      )}
      {held ? (
        <div className="need-held" role="status">
          <span>已批准，5 秒后发出</span>
          <Button
            ref={takeBackRef}
            kind="secondary"
            aria-label={`撤回批准：${text(draft?.subject) || title}`}
            onClick={() => cancelSend(need.id)}
          >
            撤回
          </Button>
        </div>
      ) : rejecting ? (
        <div className="need-reject">
          <input
            className="field ring"
            autoFocus
            aria-label="拒绝的理由"
            placeholder="为什么不行？它会收到这句话（可以不写）"
            value={reason}
            onChange={(e) => setReason(e.target.value)}
            onKeyDown={(e) => {
              if (e.nativeEvent.isComposing || e.keyCode === 229) return;
              if (e.key === "Enter") {
                e.preventDefault();
                post(decision("reject", reason.trim()));
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                cancelReject();
              }
            }}
          />
          <Button onClick={cancelReject}>算了</Button>
          <Button kind="danger" disabled={pending} onClick={() => post(decision("reject", reason.trim()))}>
            确认拒绝
          </Button>
        </div>
      ) : (
        <div className="need-actions">
          {!need.org && (
            <Button ref={approveRef} kind="primary" big disabled={busy} title="批准 Ctrl+Enter" onClick={approve}>
              {approveWord}
            </Button>
          )}
          <Button ref={rejectRef} kind="secondary" big disabled={busy} title="拒绝 Ctrl+Backspace" onClick={openReject}>
            拒绝
          </Button>
          {!busy && (
            <span className="need-hint c-muted">
              {need.org ? "Ctrl+Backspace 拒绝" : "Ctrl+Enter 批准 · Ctrl+Backspace 拒绝"}
            </span>
          )}
        </div>
      )}
      {error !== null && (
        <p className="need-error c-danger" role="alert">
          {error}
        </p>
      )}
      {!held &&
        (asking ? (
          <div className="need-policy">
            <span>以后</span>
            <Segmented
              label="以后怎么问"
              items={APPROVAL_POLICIES.map((p) => [p.id, p.label] as const)}
              value={shownPolicy}
              onChange={setPolicy}
            />
            {policy !== null && <span className="c-muted">跟这次的决定一起存</span>}
          </div>
        ) : (
          <button type="button" className="link-btn need-ask" onClick={() => setAsking(true)}>
            以后怎么问…
          </button>
        ))}
    </section>
  );
}
