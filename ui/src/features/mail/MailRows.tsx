// The rows of the mail list: a message (sender, marks, time, subject, the
// assistant's gist or the snippet) and a draft, opened in the right pane.
import { Button, Icon } from "../../kit";
import type { MailBoard } from "./board";
import { judgementKey } from "./sorting";
import { displayName, flagColour, listTime, STAR_COLOUR } from "./texts";
import type { DraftRow, Judgement, MailAccount, MailMessage } from "./types";

export function MailRow({
  m,
  account,
  judged,
  selected,
  board,
  list,
}: {
  m: MailMessage;
  account: MailAccount | undefined;
  judged: Map<string, Judgement>;
  selected: boolean;
  board: MailBoard;
  list: readonly MailMessage[];
}) {
  const gist = judged.get(judgementKey(m.account, m.messageId))?.gist;
  const flag = flagColour(m.color);
  return (
    <div className={["mail-row", selected && "selected", !m.seen && "unread"].filter(Boolean).join(" ")}>
      <button
        type="button"
        className="mail-row-open ring"
        data-mail-id={m.id}
        aria-current={selected ? "true" : undefined}
        onClick={() => board.set({ selected: m.id, draft: null })}
      >
        <span className="mail-row-bar" style={{ background: account?.color || "var(--line)" }} />
        <span className="mail-row-top">
          <span className="mail-row-from">{m.role === "sent" ? `发给 ${m.to}` : displayName(m.from)}</span>
          {m.star && <Icon name="star" size={13} style={{ color: STAR_COLOUR }} />}
          {flag && (
            <span className="mail-flag" role="img" aria-label={`${flag.name}色旗子`} style={{ color: flag.hex }}>
              <Icon name="flag" size={13} />
            </span>
          )}
          <span className="mail-row-time f-caption c-muted">{listTime(m.at)}</span>
        </span>
        <span className="mail-row-subject">{m.subject || "（没有主题）"}</span>
        <span className="mail-row-snippet f-caption c-muted">{gist || m.snippet}</span>
      </button>
      {(m.role === "junk" || m.role === "trash") && (
        <Button kind="link" small onClick={() => void board.move(m, "inbox", list)}>
          放回收件箱
        </Button>
      )}
    </div>
  );
}

export function DraftRows({ rows, board, accounts }: { rows: DraftRow[]; board: MailBoard; accounts: MailAccount[] }) {
  if (rows.length === 0) return <p className="mail-empty c-muted">没有草稿</p>;
  return (
    <div className="mail-rows">
      {rows.map((d) => (
        <div key={d.id} className="mail-row">
          <button
            type="button"
            className="mail-row-open ring"
            onClick={() =>
              board.set({
                selected: null,
                draft: {
                  kind: typeof d.replyTo === "number" ? "reply" : "new",
                  id: d.id,
                  account: d.account || accounts[0]?.id || "",
                  replyTo: d.replyTo ?? null,
                  to: d.to ?? "",
                  cc: d.cc ?? "",
                  subject: d.subject ?? "",
                  body: d.body ?? "",
                  tovixDrafted: d.tovixDrafted === true,
                  uncertain: d.uncertain === true,
                },
              })
            }
          >
            <span className="mail-row-subject">{d.subject || "无主题草稿"}</span>
            <span className="mail-row-snippet f-caption c-muted">{d.to}</span>
            {d.uncertain && <span className="mail-row-warn f-caption c-danger">可能已发送，请先核对</span>}
          </button>
        </div>
      ))}
    </div>
  );
}
