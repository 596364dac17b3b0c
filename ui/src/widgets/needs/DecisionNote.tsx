// A decided need inside a chat: one line that opens to what was decided, and
// the way to let the assistant ask again.
import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { reaskNeed, type Need } from "../../api";
import { closedLabel, money } from "../../kit/page/approvals";
import { monthDayClock } from "../../lib/time";
import { ReplyText } from "../reply";
import "./needs.css";

function text(v: unknown): string {
  return typeof v === "string" ? v : "";
}

function when(v: unknown): number | undefined {
  return typeof v === "number" ? v : undefined;
}

export function DecisionNote({ need }: { need: Need }) {
  const [open, setOpen] = useState(false);
  const reask = useMutation(reaskNeed);
  const status = closedLabel(text(need.status), text(need.reason));
  const title = text(need.title);
  const answers = Array.isArray(need.answers) ? (need.answers as { question?: unknown; answer?: unknown }[]) : [];
  const asked = need.reasked === true || reask.isSuccess;
  return (
    <div className="need-note">
      <button type="button" className="need-note-line ring" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {status && <span className="need-note-status">{status}</span>}
        <span className="need-note-text">{title || text(need.summary)}</span>
        <span className="c-muted">{monthDayClock(when(need.decidedAt) ?? when(need.at))}</span>
      </button>
      {open && (
        <div className="need-note-detail">
          {text(need.body) && <ReplyText text={text(need.body)} small />}
          {text(need.command) && <code>{text(need.command)}</code>}
          {typeof need.amountCents === "number" && (
            <div className="need-amount">涉及金额 {money(need.amountCents)}</div>
          )}
          {answers.map((a, i) => (
            <div key={i}>
              {text(a.question)} → {text(a.answer) || "没答"}
            </div>
          ))}
          {when(need.openedAt) !== undefined && (
            <div className="c-muted">
              {need.type === "question" ? "问于" : "开卡"} {monthDayClock(when(need.openedAt))}
            </div>
          )}
        </div>
      )}
      {need.canReask === true &&
        (asked ? (
          <span className="c-muted">已经让它重新问了</span>
        ) : (
          <button
            type="button"
            className="link-btn"
            aria-label={`让它重新问：${title}`}
            disabled={reask.isPending}
            onClick={() => reask.mutate(need.id)}
          >
            让它重新问
          </button>
        ))}
      {reask.isError && (
        <span className="c-danger" role="alert">
          {reask.error.message}
        </span>
      )}
    </div>
  );
}
