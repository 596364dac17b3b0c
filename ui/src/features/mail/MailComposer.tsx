// Writing a reply, a forward or new mail: the fields, the assistant's
// drafting, saving on this computer and sending (saved first, then sent with
// the draft's id). A draft the store holds as possibly sent is not sent again.
import { useState } from "react";
import { queryClient } from "../../api";
import { Button, FormItem, Icon, showToast, TextField } from "../../kit";
import type { MailBoard } from "./board";
import { askDraft, draftFields } from "./drafting";
import { isMailError, type MailSource } from "./source";
import { accountName, draftWord } from "./texts";
import type { Draft, MailAccount } from "./types";
import { useBoard, LOCAL } from "./useMail";
import { ASK_REPLY } from "./MessagePane";

export const TEXT_PAUSED = "可能已经发出去了，先看已发送。为避免重复发送，这份草稿已暂停发送。";

export function sentText(d: Pick<Draft, "kind">, savedToSent: boolean | undefined): string {
  const word = draftWord(d);
  return savedToSent === false ? `${word}已发送，但没能保存到已发送文件夹，请勿重发。` : `${word}已发送`;
}

export function MailComposer({
  source,
  board,
  accounts,
}: {
  source: MailSource;
  board: MailBoard;
  accounts: readonly MailAccount[];
}) {
  const d = useBoard(board).draft;
  const [sending, setSending] = useState(false);
  if (!d) return null;
  const change = (fields: Partial<Draft>) => {
    const now = board.snapshot().draft;
    if (now) board.set({ draft: { ...now, ...fields } });
  };
  const save = async (): Promise<string | undefined> => {
    const r = await source.call<{ draft?: { id?: string } }>("draft_save", draftFields(board.snapshot().draft ?? d));
    const id = r.draft?.id ?? d.id;
    if (id) change({ id });
    return id;
  };
  const keep = () =>
    void save().then(
      () => {
        showToast("草稿已保存在这台设备");
        void queryClient.invalidateQueries({ queryKey: [LOCAL] });
      },
      (e: unknown) => showToast(e instanceof Error ? e.message : "没存上"),
    );
  const send = async () => {
    setSending(true);
    let id: string | undefined;
    try {
      id = await save();
      const now = board.snapshot().draft ?? d;
      const r = await source.call<{ savedToSent?: boolean }>("send", { ...draftFields(now), draftId: id });
      showToast(sentText(now, r.savedToSent));
      board.set({ draft: null });
      void queryClient.invalidateQueries({ queryKey: [LOCAL] });
    } catch (e) {
      if (isMailError(e) && e.code === "maybe_sent") change({ uncertain: true, ...(id ? { id } : {}) });
      showToast(e instanceof Error && e.message ? e.message : "没办成，再试一次");
    } finally {
      setSending(false);
    }
  };
  const canSend = d.to.trim() !== "" && d.body.trim() !== "" && !d.uncertain && !sending && !d.busy;
  return (
    <form
      className="mail-compose"
      aria-label={d.tovixDrafted ? "Tovix 起草的信" : `你的${draftWord(d)}`}
      onSubmit={(e) => e.preventDefault()}
    >
      <div className="mail-compose-head">
        <span className="f-sub">{d.tovixDrafted ? "Tovix 起草的，你可以直接改" : `你的${draftWord(d)}`}</span>
        <Button kind="text" small onClick={() => board.set({ draft: null })}>
          关掉
        </Button>
      </div>
      {d.uncertain && (
        <p className="mail-warn c-danger" role="alert">
          {TEXT_PAUSED}
        </p>
      )}
      <FormItem label="发件邮箱">
        {(id) => (
          <select id={id} className="field" value={d.account} onChange={(e) => change({ account: e.target.value })}>
            {accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {a.label ? `${accountName(a)} <${a.address}>` : a.address}
              </option>
            ))}
          </select>
        )}
      </FormItem>
      <FormItem label="收件人">{(id) => <TextField id={id} value={d.to} onChange={(to) => change({ to })} />}</FormItem>
      <FormItem label="抄送">{(id) => <TextField id={id} value={d.cc} onChange={(cc) => change({ cc })} />}</FormItem>
      <FormItem label="主题">
        {(id) => <TextField id={id} value={d.subject} onChange={(subject) => change({ subject })} />}
      </FormItem>
      <TextField label="正文" lines={12} value={d.body} onChange={(body) => change({ body })} />
      {d.kind === "forward" && <p className="f-caption c-muted">原信的附件不会跟着转发。</p>}
      {d.changed && d.changed.length > 0 && (
        <div className="mail-changed f-caption">
          <span className="c-muted">改过的地方</span>
          <ul>
            {d.changed.map((c, i) => (
              <li key={i}>{c}</li>
            ))}
          </ul>
        </div>
      )}
      {(d.history ?? [])
        .filter((t) => t.role === "assistant" && t.text)
        .slice(-1)
        .map((t, i) => (
          <p key={i} className="mail-assist-reply f-caption c-muted">
            {t.text}
          </p>
        ))}
      <div className="mail-compose-buttons">
        <Button kind="primary" disabled={!canSend} onClick={() => void send()}>
          发送
        </Button>
        <Button kind="secondary" disabled={sending} onClick={keep}>
          存草稿
        </Button>
        <Button
          kind="secondary"
          disabled={d.busy || sending}
          onClick={() => void askDraft(source, board, d.kind === "reply" ? ASK_REPLY : "请帮我起草这封邮件")}
        >
          <Icon name="sparkles" /> {d.busy ? "Tovix 在起草…" : "让 Tovix 起草"}
        </Button>
      </div>
    </form>
  );
}
