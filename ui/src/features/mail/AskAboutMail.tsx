// A short chat with the assistant about the open message, kept in the page
// only: nothing is saved, and closing it forgets it.
import { useState } from "react";
import { Button, TextField } from "../../kit";
import type { MailSource } from "./source";
import type { Turn } from "./types";
import { HISTORY_TURNS } from "./drafting";

export function AskAboutMail({
  source,
  message,
}: {
  source: MailSource;
  message: { from: string; subject: string; body: string };
}) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [turns, setTurns] = useState<Turn[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ask = async () => {
    const say = text.trim();
    if (!say || busy) return;
    setBusy(true);
    setError(null);
    try {
      const r = await source.assist({ message, say, history: turns.slice(-HISTORY_TURNS) });
      setTurns((t) => [...t, { role: "user", text: say }, { role: "assistant", text: r.reply ?? "" }]);
      setText("");
    } catch (e) {
      setError(e instanceof Error ? e.message : "没办成，再试一次");
    } finally {
      setBusy(false);
    }
  };
  if (!open)
    return (
      <Button kind="text" small className="mail-ask-open" onClick={() => setOpen(true)}>
        问 Tovix 这封邮件……
      </Button>
    );
  return (
    <section className="mail-ask" aria-label="问 Tovix 这封邮件">
      <div className="mail-ask-head f-caption c-muted">
        不保存，关掉就没了
        <Button
          kind="text"
          small
          onClick={() => {
            setOpen(false);
            setTurns([]);
          }}
        >
          收起，这几句就没了
        </Button>
      </div>
      {turns.map((t, i) => (
        <p key={i} className={t.role === "user" ? "mail-ask-me" : "mail-ask-it"}>
          {t.text}
        </p>
      ))}
      {error && (
        <p className="f-caption c-danger" role="alert">
          {error}
        </p>
      )}
      <TextField
        label="问 Tovix 这封邮件"
        placeholder="问 Tovix 这封邮件……"
        value={text}
        onChange={setText}
        onSubmit={() => void ask()}
        disabled={busy}
        autoFocus
      />
    </section>
  );
}
