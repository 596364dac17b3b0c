// The body of a waiting question: one or more questions answered together,
// each by choices and an optional free answer.
import { useRef, useState, type KeyboardEvent } from "react";
import { useMutation } from "@tanstack/react-query";
import { answerNeed, skipNeed } from "../../../api";
import { Button, errorMessage, Icon } from "../../../kit";
import { answerOf, choicesOf, firstUnanswered, questionsOf, stepName, type Pick } from "./choices";
import "./questions.css";

export interface QuestionNeed {
  id: string;
  questions?: unknown;
  [key: string]: unknown;
}

const EMPTY: Pick = { chosen: [], free: "" };

export function QuestionCard({ need, assistant = "Tovix" }: { need: QuestionNeed; assistant?: string }) {
  const questions = questionsOf(need.questions);
  const [at, setAt] = useState(0);
  const [picks, setPicks] = useState<Record<string, Pick>>({});
  const [freeOpen, setFreeOpen] = useState<Record<string, boolean>>({});
  const [error, setError] = useState<string | null>(null);
  const options = useRef<(HTMLButtonElement | null)[]>([]);
  const answer = useMutation(answerNeed);
  const skip = useMutation(skipNeed);
  if (questions.length === 0) return null;

  const q = questions[Math.min(at, questions.length - 1)];
  const pick = picks[q.id] ?? EMPTY;
  const choices = choicesOf(q);
  const last = at >= questions.length - 1;
  const answered = answerOf(pick) !== "";
  const open = firstUnanswered(questions, picks);
  const allAnswered = open < 0;
  const someAnswered = questions.some((x) => answerOf(picks[x.id]) !== "");
  const busy = answer.isPending || skip.isPending;

  const set = (p: Pick) => setPicks((all) => ({ ...all, [q.id]: p }));
  const next = () => setAt((i) => Math.min(i + 1, questions.length - 1));

  const choose = (label: string) => {
    if (q.multi) {
      const chosen = pick.chosen.includes(label) ? pick.chosen.filter((c) => c !== label) : [...pick.chosen, label];
      set({ ...pick, chosen });
      return;
    }
    const chosen = pick.chosen[0] === label ? [] : [label];
    set({ chosen, free: "" });
    if (chosen.length > 0 && !last) next();
  };

  const submit = () => {
    if (!allAnswered || busy) return;
    setError(null);
    const answers = Object.fromEntries(questions.map((x) => [x.id, answerOf(picks[x.id])]));
    answer.mutate({ id: need.id, answers }, { onError: (e) => setError(errorMessage(e)) });
  };
  const skipAll = () => {
    setError(null);
    skip.mutate(need.id, { onError: (e) => setError(errorMessage(e)) });
  };

  // Arrows move through a single-choice group, round at either end; choosing is Space or Enter.
  const onOptionKey = (e: KeyboardEvent, i: number) => {
    if (q.multi) return;
    const step =
      e.key === "ArrowDown" || e.key === "ArrowRight" ? 1 : e.key === "ArrowUp" || e.key === "ArrowLeft" ? -1 : 0;
    if (step === 0) return;
    e.preventDefault();
    options.current[(i + step + choices.length) % choices.length]?.focus();
  };

  const onFreeKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    if (last) submit();
    else if (answered) next();
  };

  const showFree = freeOpen[q.id] || pick.free !== "" || choices.length === 0;
  return (
    <div className="qcard">
      {questions.length > 1 && (
        <div className="qcard-steps">
          {questions.map((x, i) => {
            const done = answerOf(picks[x.id]) !== "" && i !== at;
            return (
              <button
                key={x.id}
                type="button"
                className={i === at ? "qcard-step current" : "qcard-step"}
                aria-current={i === at ? "step" : undefined}
                onClick={() => setAt(i)}
              >
                <span className="qcard-step-mark">{done ? <Icon name="checkmark" size={11} /> : i + 1}</span>
                {stepName(x)}
              </button>
            );
          })}
        </div>
      )}
      <div className="qcard-title">{q.label || `${assistant}问你`}</div>
      <p className="qcard-question">{q.question}</p>
      {q.multi && <div className="qcard-hint c-muted">可多选</div>}
      {choices.length > 0 && (
        <div className="qcard-options" role={q.multi ? "group" : "radiogroup"} aria-label={q.question}>
          {choices.map((c, i) => {
            const on = pick.chosen.includes(c.label);
            return (
              <button
                key={i}
                ref={(el) => {
                  options.current[i] = el;
                }}
                type="button"
                role={q.multi ? "checkbox" : "radio"}
                aria-checked={on}
                className={on ? "qcard-option on" : "qcard-option"}
                onClick={() => choose(c.label)}
                onKeyDown={(e) => onOptionKey(e, i)}
              >
                <span className={q.multi ? "qcard-box" : "qcard-dot"} aria-hidden />
                <span className="qcard-label">{c.label}</span>
                {c.recommended && <span className="qcard-rec">推荐</span>}
                {c.note && <span className="qcard-note c-muted">{c.note}</span>}
              </button>
            );
          })}
        </div>
      )}
      {showFree ? (
        <textarea
          className="qcard-free"
          rows={2}
          autoFocus={choices.length > 0}
          aria-label={choices.length > 0 ? "其他" : "写一句"}
          placeholder={choices.length > 0 ? "其他：自己写一句" : "写一句…"}
          value={pick.free}
          onChange={(e) => set({ chosen: q.multi ? pick.chosen : [], free: e.target.value })}
          onKeyDown={onFreeKey}
        />
      ) : (
        <button
          type="button"
          className="qcard-other link-btn"
          onClick={() => setFreeOpen((o) => ({ ...o, [q.id]: true }))}
        >
          其他…
        </button>
      )}
      <div className="qcard-actions">
        <Button kind="secondary" small disabled={busy} onClick={skipAll}>
          按它的判断来
        </Button>
        {!last && (
          <Button kind="secondary" small disabled={!answered} onClick={next}>
            下一题
          </Button>
        )}
        {someAnswered && !allAnswered && <span className="qcard-left c-muted">第 {open + 1} 题还没答</span>}
        <Button kind="primary" small disabled={!allAnswered || busy} onClick={submit}>
          确定
        </Button>
      </div>
      {error && (
        <p className="qcard-error c-danger" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
