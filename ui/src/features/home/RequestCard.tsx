// One request of "先签个字": what waits, from which folder and since when, with
// its action. Sends, spends and drafts are never approved from this short card:
// "看全文再批" opens the full approval card, which holds them five seconds.
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { decide, type Json, type Need, runMutation } from "../../api";
import { Button, Dialog } from "../../kit";
import { isWeighty, needLabel } from "../../kit/page/approvals";
import { cancelSend, useHeld } from "../../kit/stores/hold";
import { age, clock } from "../../lib/time";
import { nav } from "../../nav";
import { NeedCard } from "../../widgets/needs";
import { QuestionCard, type QuestionNeed } from "../../widgets/needs/questions/QuestionCard";
import { actionText } from "./texts";

const str = (v: unknown) => (typeof v === "string" ? v : "");

function draftOf(need: Need): Json | null {
  return need.draft && typeof need.draft === "object" ? (need.draft as Json) : null;
}

function hasQuestions(need: Need): boolean {
  return Array.isArray(need.questions) && need.questions.length > 0;
}

// An approval or a request with questions opens in a dialog; anything else in its chat.
export function openRequest(need: Need, showDialog: () => void): void {
  if (need.type === "approval" || hasQuestions(need)) {
    showDialog();
    return;
  }
  if (typeof need.projectId === "string") nav.chat(need.projectId, str(need.taskId) || null);
  if (need.type === "handover") nav.openPanel("takeover");
}

export function RequestCard({ need, lead, assistant }: { need: Need; lead: boolean; assistant: string }) {
  const client = useQueryClient();
  const held = useHeld(need.id);
  const [open, setOpen] = useState(false);
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const label = needLabel(need);
  const draft = draftOf(need);
  const approval = need.type === "approval";
  const at = typeof need.at === "number" ? need.at : null;
  const when = approval ? age(at) : clock(at);
  const head = str(draft?.subject) || str(need.title) || label;
  const body = str(draft?.body) || str(need.body);
  const readInFull = isWeighty(need);

  function approve(): void {
    setPending(true);
    setError(null);
    runMutation(decide, { id: need.id, action: "approve", note: "" }, client).then(
      () => setPending(false),
      (e: Error) => {
        setPending(false);
        setError(e.message);
      },
    );
  }

  const show = () => openRequest(need, () => setOpen(true));
  return (
    <article className={lead ? "req-card lead" : "req-card"} aria-label={`${label}：${head}`} data-need={need.id}>
      <div className="req-head c-muted">
        <span className="req-label">{label}</span>
        {str(need.project) && <span>{str(need.project)}</span>}
        <span className="req-time">{when}</span>
      </div>
      <div className="req-title">{head}</div>
      {body && <div className={lead ? "req-body clamp" : "req-body one-line"}>{body}</div>}
      {held ? (
        <div className="req-actions" role="status">
          <span>已批准，5 秒后交给 {assistant}</span>
          <Button kind="secondary" small aria-label="撤回刚才的批准" onClick={() => cancelSend(need.id)}>
            撤回
          </Button>
        </div>
      ) : (
        <div className="req-actions">
          {approval && !readInFull ? (
            <Button kind="primary" small disabled={pending} onClick={approve}>
              {actionText(need)}
            </Button>
          ) : (
            <Button kind="primary" small onClick={show}>
              {readInFull ? "看全文再批" : actionText(need)}
            </Button>
          )}
          <button type="button" className="link-btn" onClick={show}>
            看全文
          </button>
        </div>
      )}
      {error !== null && (
        <p className="req-error c-danger" role="alert">
          {error}
        </p>
      )}
      {open && (
        <Dialog
          title={label}
          width={560}
          onClose={() => setOpen(false)}
          buttons={<Button onClick={() => setOpen(false)}>关上</Button>}
        >
          {hasQuestions(need) && !approval ? (
            <QuestionCard need={need as unknown as QuestionNeed} assistant={assistant} />
          ) : (
            <NeedCard need={need} />
          )}
        </Dialog>
      )}
    </article>
  );
}
