// One message: its tools (star, flag colour, read state, reply, forward,
// moves), the head, the body drawn as text with the stored body's inline
// images beside it, the attachments, and the drafting shortcuts at its foot.
import { useRef, useState } from "react";
import { Button, Icon, IconButton, Menu, showToast, type MenuEntry } from "../../kit";
import { shownList, type MailBoard } from "./board";
import type { MailSource } from "./source";
import { askDraft } from "./drafting";
import {
  attachmentBadge,
  displayName,
  FLAG_COLOURS,
  forwardDraft,
  inlineImages,
  listTime,
  replyDraft,
  STAR_COLOUR,
} from "./texts";
import type { MailMessage } from "./types";
import type { MailData } from "./useMail";
import { AskAboutMail } from "./AskAboutMail";

const WHERE: Readonly<Record<string, string>> = {
  junk: " · 在垃圾邮件里",
  trash: " · 在已删除里",
  archive: " · 在归档里",
};
export const ASK_REPLY = "请帮我起草这封邮件的回信";

export function MessagePane({ data, source, board }: { data: MailData; source: MailSource; board: MailBoard }) {
  const { state } = data;
  const items = shownList(data.list.data?.items ?? [], state.edits);
  const listed = items.find((m) => m.id === state.selected);
  const read = data.open.data;
  const base = listed ?? (read?.message ? shownList([read.message], state.edits)[0] : undefined);
  const [flagOpen, setFlagOpen] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const flagRef = useRef<HTMLButtonElement>(null);
  const moreRef = useRef<HTMLButtonElement>(null);
  if (!base) return <p className="mail-empty c-muted">挑一封信，在这里看。</p>;
  const m: MailMessage = base;
  const account = data.status.data?.accounts.find((a) => a.id === m.account);
  const text = read?.text ?? "";
  const images = inlineImages(read?.html);
  const about = { from: m.from, subject: m.subject, body: text };
  const reply = () => board.set({ draft: { ...replyDraft(m), about } });
  const forward = () => board.set({ draft: { ...forwardDraft(m, text), about } });
  const drafted = () => {
    reply();
    void askDraft(source, board, ASK_REPLY);
  };
  const flagItems: MenuEntry[] = [
    ...FLAG_COLOURS.map((c, i) => ({
      label: c.name,
      checked: m.color === i + 1,
      onClick: () => void board.mark(m, { color: i + 1 }),
    })),
    "-",
    { label: "去掉旗子", disabled: !m.color, onClick: () => void board.mark(m, { color: 0 }) },
  ];
  const moreItems: MenuEntry[] = [
    ...(m.role === "junk" || m.role === "trash"
      ? [{ label: "放回收件箱", onClick: () => void board.move(m, "inbox", items) }]
      : []),
    {
      label: "复制发件人地址",
      onClick: () =>
        void Promise.resolve(navigator.clipboard?.writeText(m.fromAddr)).then(
          () => showToast("已复制"),
          () => showToast("没复制上"),
        ),
    },
  ];
  return (
    <article className="mail-read" aria-label={m.subject || "（没有主题）"}>
      <div className="mail-tools" role="toolbar" aria-label="这封信">
        <Button kind="text" small onClick={() => board.set({ selected: null })}>
          ‹ 邮箱
        </Button>
        <span className="mail-tools-gap" />
        <IconButton
          icon="star"
          label={m.star ? "去掉星标" : "加星标"}
          on={m.star}
          style={m.star ? { color: STAR_COLOUR } : undefined}
          onClick={() => void board.mark(m, { star: !m.star })}
        />
        <IconButton
          ref={flagRef}
          icon="flag"
          label="旗子颜色"
          aria-haspopup="menu"
          aria-expanded={flagOpen}
          style={m.color ? { color: FLAG_COLOURS[m.color - 1]?.hex } : undefined}
          onClick={() => setFlagOpen(true)}
        />
        <IconButton
          icon="envelope"
          label={m.seen ? "标为未读" : "标为已读"}
          onClick={() => void board.mark(m, { seen: !m.seen })}
        />
        <IconButton icon="arrow.uturn.backward" label="回复" onClick={reply} />
        <IconButton icon="arrow.up.right" label="转发" onClick={forward} />
        {m.role !== "archive" && (
          <IconButton icon="archivebox" label="归档" onClick={() => void board.move(m, "archive", items)} />
        )}
        {m.role !== "junk" && (
          <IconButton
            icon="exclamationmark.circle"
            label="挪进垃圾邮件"
            onClick={() => void board.move(m, "junk", items)}
          />
        )}
        {m.role !== "trash" && (
          <IconButton icon="trash" label="删除" onClick={() => void board.move(m, "trash", items)} />
        )}
        <IconButton
          ref={moreRef}
          icon="ellipsis"
          label="更多"
          aria-haspopup="menu"
          aria-expanded={moreOpen}
          onClick={() => setMoreOpen(true)}
        />
      </div>
      {flagOpen && flagRef.current && (
        <Menu
          anchor={flagRef.current}
          align="end"
          label="旗子颜色"
          items={flagItems}
          onClose={() => setFlagOpen(false)}
        />
      )}
      {moreOpen && moreRef.current && (
        <Menu anchor={moreRef.current} align="end" label="更多" items={moreItems} onClose={() => setMoreOpen(false)} />
      )}
      <div className="mail-meta f-caption c-muted">
        {account?.address ?? m.account} · {m.role === "sent" ? "发出" : "收到"} {listTime(m.at)}
        {WHERE[m.role] ?? ""}
      </div>
      <h2 className="f-title mail-subject">{m.subject || "（没有主题）"}</h2>
      <div className="mail-from">{m.role === "sent" ? ` 发给 ${m.to}` : `${displayName(m.from)} <${m.fromAddr}>`}</div>
      {data.open.isError ? (
        <p className="c-danger" role="alert">
          {data.open.error.message || "读信失败"} · 可回到邮箱同步后重试。
        </p>
      ) : data.open.isPending ? (
        <p className="c-muted">正在读…</p>
      ) : (
        <>
          <div className="mail-body">{text}</div>
          {read?.truncated && <p className="f-caption c-muted">正文较长，只显示已读取的部分。</p>}
          {images.length > 0 && (
            <div className="mail-images" aria-label="信里的图片">
              {images.map((src, i) => (
                <img key={i} src={src} alt={`图片 ${i + 1}`} />
              ))}
            </div>
          )}
          {(read?.attachments ?? []).length > 0 && (
            <ul className="mail-attachments">
              {(read?.attachments ?? []).map((a, i) => (
                <li key={i}>
                  <span className="mail-badge">{attachmentBadge(a.name)}</span> {a.name}
                </li>
              ))}
            </ul>
          )}
        </>
      )}
      <div className="mail-foot-tools">
        <Button kind="secondary" small onClick={reply}>
          回复
        </Button>
        <Button kind="secondary" small onClick={drafted}>
          <Icon name="sparkles" /> 让 Tovix 起草
        </Button>
        <Button kind="secondary" small onClick={forward}>
          转发
        </Button>
      </div>
      <AskAboutMail key={m.id} source={source} message={about} />
    </article>
  );
}
