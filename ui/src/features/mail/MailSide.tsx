// The mail page's side column: 写邮件, the views over every account, the
// assistant's sorting, and each account with its folders and drafts.
import { useState, type ReactNode } from "react";
import { Button, Icon, IconButton } from "../../kit";
import type { BoardState, MailBoard } from "./board";
import { colourCounts, judgementsOf, unreadOf, viewItems } from "./sorting";
import { accountName, FLAG_COLOURS, FOLDER_TITLES, sameView, type MailView } from "./texts";
import type { MailAccount } from "./types";
import type { MailData } from "./useMail";

const ROLES = ["inbox", "sent", "archive", "junk", "trash"] as const;

function SideView({
  board,
  state,
  view,
  label,
  children,
}: {
  board: MailBoard;
  state: BoardState;
  view: MailView;
  label: string;
  children?: ReactNode;
}) {
  const current = sameView(state.view, view);
  return (
    <button
      type="button"
      className={current ? "mail-side-row ring current" : "mail-side-row ring"}
      aria-current={current ? "page" : undefined}
      onClick={() => board.show(view)}
    >
      <span className="mail-side-name">{label}</span>
      {children}
    </button>
  );
}

export function MailSide({
  data,
  board,
  onCompose,
  onConnect,
  onSettings,
}: {
  data: MailData;
  board: MailBoard;
  onCompose: () => void;
  onConnect: () => void;
  onSettings: (a: MailAccount) => void;
}) {
  const { state } = data;
  const accounts = data.status.data?.accounts ?? [];
  const [folded, setFolded] = useState<Record<string, boolean>>({});
  const folders = data.folders.data;
  const judged = judgementsOf(data.judgements.data?.items);
  const inbox = data.inbox.data?.items ?? [];
  const importantUnread = viewItems({ kind: "important" }, inbox, judged).some((m) => !m.seen);
  const bulkUnread = viewItems({ kind: "bulk" }, inbox, judged).filter((m) => !m.seen).length;
  const colours = colourCounts(folders?.colors);
  const drafts = data.allDrafts.data?.drafts ?? [];
  return (
    <nav className="mail-side" aria-label="邮箱">
      <div className="page-band drag" />
      <Button kind="primary" full onClick={onCompose}>
        <Icon name="square.and.pencil" /> 写邮件
      </Button>
      <SideView board={board} state={state} view={{ kind: "all" }} label="全部邮箱">
        <span className="mail-side-count c-muted">{unreadOf(data)} 封没读</span>
      </SideView>
      <SideView board={board} state={state} view={{ kind: "starred" }} label="星标">
        <span className="mail-side-count c-muted">{folders?.starred ?? 0}</span>
      </SideView>
      <SideView board={board} state={state} view={{ kind: "flagged" }} label="旗子">
        <span className="mail-dots" aria-hidden="true">
          {colours.map((n, i) =>
            n > 0 ? <span key={i} className="mail-dot" style={{ background: FLAG_COLOURS[i].hex }} /> : null,
          )}
        </span>
      </SideView>
      <div className="mail-side-head f-caption c-muted">Tovix 归好的</div>
      <SideView board={board} state={state} view={{ kind: "important" }} label="要紧的">
        {importantUnread && <span className="mail-dot" style={{ background: "var(--accent)" }} aria-label="有没读的" />}
      </SideView>
      <SideView board={board} state={state} view={{ kind: "bulk" }} label="订阅和通知">
        {bulkUnread > 0 && <span className="mail-side-count c-muted">{bulkUnread}</span>}
      </SideView>
      {accounts.map((a) => {
        const shut = folded[a.id] === true;
        const name = accountName(a);
        const has = new Set((folders?.folders ?? []).filter((f) => f.account === a.id).map((f) => f.role));
        const accountDrafts = drafts.filter((d) => d.account === a.id).length;
        return (
          <div key={a.id} className="mail-account">
            <div className="mail-account-head">
              <button
                type="button"
                className="mail-account-toggle ring"
                aria-expanded={!shut}
                onClick={() => setFolded({ ...folded, [a.id]: !shut })}
              >
                <span className="mail-dot" style={{ background: a.color || "var(--accent)" }} />
                <span className="mail-account-names">
                  <span className="mail-account-label">{a.label || a.address}</span>
                  {a.label && <span className="mail-account-address f-caption c-muted">{a.address}</span>}
                </span>
                {a.status === "reauth" ? (
                  <span className="mail-reauth f-caption">要重新授权</span>
                ) : (
                  shut &&
                  unreadOf(data, a.id) > 0 && <span className="mail-side-count c-muted">{unreadOf(data, a.id)}</span>
                )}
              </button>
              <IconButton icon="gearshape" label={`${name}：标签、颜色与连接`} onClick={() => onSettings(a)} />
            </div>
            {a.status !== "ok" && a.error && <p className="mail-account-error f-caption c-danger">{a.error}</p>}
            {!shut && (
              <div className="mail-account-folders">
                {ROLES.filter((r) => (r !== "junk" && r !== "trash") || has.has(r)).map((role) => (
                  <SideView
                    key={role}
                    board={board}
                    state={state}
                    view={{ kind: "folder", account: a.id, role }}
                    label={FOLDER_TITLES[role]}
                  >
                    {role === "inbox" && unreadOf(data, a.id) > 0 && (
                      <span className="mail-side-count c-muted">{unreadOf(data, a.id)}</span>
                    )}
                  </SideView>
                ))}
                <SideView board={board} state={state} view={{ kind: "drafts", account: a.id }} label="草稿">
                  {accountDrafts > 0 && <span className="mail-side-count c-muted">{accountDrafts}</span>}
                </SideView>
              </div>
            )}
          </div>
        );
      })}
      <div className="mail-side-foot">
        <Button kind="text" onClick={onConnect}>
          + 连接邮箱
        </Button>
        <p className="f-caption c-subtle">信只存在这台电脑上</p>
      </div>
    </nav>
  );
}
