// The steps of a finished reply, and the live status line and sub-task list of a running turn.
import { useState } from "react";
import { Icon } from "../../../kit";
import { clock } from "../../../lib/time";
import type { Step } from "../view";
import { helperState, helpersHead, statusLabel, type Helper } from "./labels";

const stepText = (s: Step) => String(s.text ?? "");

function StepList({ steps, strongLast }: { steps: readonly Step[]; strongLast?: boolean }) {
  return (
    <ol className="row-steps">
      {steps.map((s, i) => (
        <li key={i} className={strongLast && i === steps.length - 1 ? "row-step last" : "row-step"}>
          {/* A step that showed something on the stage becomes a link to it once the desk has a stage. */}
          <span>{stepText(s)}</span>
          {typeof s.at === "number" && <span className="row-step-time c-muted">{clock(s.at)}</span>}
        </li>
      ))}
    </ol>
  );
}

export function ReplySteps({ steps }: { steps: readonly Step[] }) {
  const [open, setOpen] = useState(false);
  if (steps.length === 0) return null;
  return (
    <div className="row-steps-box">
      <button type="button" className="row-toggle c-muted" aria-expanded={open} onClick={() => setOpen(!open)}>
        思考了 {steps.length} 步
        <Icon name="chevron.right" size={12} className={open ? "row-chevron open" : "row-chevron"} />
      </button>
      {open && <StepList steps={steps} />}
    </div>
  );
}

export function StatusLine({
  steps,
  phase,
  live,
  doing,
}: {
  steps: readonly Step[];
  phase?: unknown;
  live?: string | null;
  doing?: string | null;
}) {
  const [open, setOpen] = useState(false);
  const label = statusLabel({ phase, live, steps: steps.length });
  const latest = steps.length > 0 ? stepText(steps[steps.length - 1]) : (doing ?? "");
  return (
    <div className="chat-status-box">
      <button
        type="button"
        className="chat-status c-muted"
        role="status"
        aria-label={label.aria}
        aria-expanded={steps.length > 0 ? open : undefined}
        onClick={() => steps.length > 0 && setOpen(!open)}
      >
        <span className="busy-dot" aria-hidden />
        <span>{label.text}</span>
        {steps.length > 0 && (
          <Icon name="chevron.right" size={12} className={open ? "row-chevron open" : "row-chevron"} />
        )}
      </button>
      {open ? (
        <StepList steps={steps} strongLast />
      ) : (
        latest && <div className="chat-status-last c-muted">{latest}</div>
      )}
    </div>
  );
}

export function HelperList({ helpers }: { helpers: readonly Helper[] }) {
  const [open, setOpen] = useState(false);
  if (helpers.length === 0) return null;
  const head = helpersHead(helpers);
  const shown = head.running > 0 || open;
  return (
    <div className="row-helpers">
      <button type="button" className="row-toggle c-muted" aria-expanded={shown} onClick={() => setOpen(!open)}>
        {head.running > 0 ? <span className="row-spin" aria-hidden /> : <Icon name="checkmark" size={12} />}
        <span>{head.text}</span>
        {head.total && <span className="c-muted">{head.total}</span>}
      </button>
      {shown && (
        <ul className="row-helper-list">
          {helpers.map((h, i) => {
            const state = helperState(h);
            return (
              <li key={typeof h.id === "string" ? h.id : i} className={`row-helper ${state}`}>
                {state === "running" ? (
                  <span className="row-spin" aria-label="在跑" />
                ) : state === "done" ? (
                  <Icon name="checkmark" size={12} />
                ) : (
                  <span className="row-ring" aria-label="没做成" />
                )}
                <span className="row-helper-goal">{String(h.goal ?? "")}</span>
                {state === "running" && typeof h.doing === "string" && h.doing && (
                  <span className="c-muted">{h.doing}</span>
                )}
                {typeof h.seconds === "number" && <span className="c-muted">{Math.round(h.seconds)} 秒</span>}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
