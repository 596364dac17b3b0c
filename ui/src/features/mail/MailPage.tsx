// The place "邮箱": a mail client over the mail store on this computer. The
// side column picks a view (all inboxes, starred, flagged, the assistant's
// sorting, or one account's folder or drafts), the list shows its messages,
// and the right pane reads one message or writes a draft.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, Icon, IconButton, Segmented } from "../../kit";
import { PAGE_SIZE, shownList, type BoardState } from "./board";
import { MessagePane } from "./MessagePane";
import { MailComposer } from "./MailComposer";
import { AccountDialog, ConnectDialog } from "./ConnectDialog";
import { OverviewAssistant } from "./OverviewAssistant";
import { isMailError, TEXT_NO_STATUS } from "./source";
import {
  accountName,
  displayName,
  FLAG_COLOURS,
  flagColour,
  FOLDER_TITLES,
  listTime,
  newDraft,
  sameView,
  STAR_COLOUR,
  viewTitle,
  type MailView,
} from "./texts";
import type { DraftRow, Judgement, MailAccount, MailMessage } from "./types";
import { useMailBoard, useMailData, type MailData } from "./useMail";
import type { MailBoard } from "./board";
import "./mail.css";

const CONNECT_FLAG = "tovix.mailConnect";
const ROLES = ["inbox", "sent", "archive", "junk", "trash"] as const;

const judgementKey = (account: string, messageId: string | undefined) => `${account}\n${messageId ?? ""}`;

export function judgementsOf(items: readonly Judgement[] | undefined): Map<string, Judgement> {
  return new Map((items ?? []).map((j) => [judgementKey(j.account, j.messageId), j]));
}

// The messages of a view once the assistant's sorting is applied.
export function viewItems(
  view: MailView,
  items: readonly MailMessage[],
  judged: Map<string, Judgement>,
): MailMessage[] {
  const important = (m: MailMessage) => judged.get(judgementKey(m.account, m.messageId))?.important === true;
  if (view.kind === "important") return items.filter(important);
  if (view.kind === "bulk") return items.filter((m) => m.junk === true);
  return [...items];
}

export function MailPage() {
  const { source, board } = useMailBoard();
  const data = useMailData(source, board);
  const [connect, setConnect] = useState(false);
  const [settingsOf, setSettingsOf] = useState<MailAccount | null>(null);
  const accounts = data.status.data?.accounts ?? [];

  useEffect(() => {
    if (sessionStorage.getItem(CONNECT_FLAG) === "1") {
      sessionStorage.removeItem(CONNECT_FLAG);
      setConnect(true);
    }
  }, []);

  const compose = () => {
    const s = board.snapshot();
    const current = s.view.kind === "folder" || s.view.kind === "drafts" ? s.view.account : null;
    const draft = newDraft(accounts, current);
    if (draft) board.set({ draft });
    else setConnect(true);
  };

  const unavailable = isMailError(data.status.error) && data.status.error.code === "unavailable";
  return (
    <div className="mail-page">
      <MailSide
        data={data}
        board={board}
        onCompose={compose}
        onConnect={() => setConnect(true)}
        onSettings={setSettingsOf}
      />
      <MailList data={data} board={board} />
      <section className="mail-pane" aria-label="读信">
        <div className="page-band drag" />
        {unavailable ? (
          <p className="mail-empty c-muted">{data.status.error?.message}</p>
        ) : data.state.draft ? (
          <MailComposer key={data.state.draft.id ?? "new"} source={source} board={board} accounts={accounts} />
        ) : data.status.isSuccess && accounts.length === 0 ? (
          <div className="mail-empty">
            <p className="c-muted">还没有接邮箱。接上以后，信只同步到这台电脑上。</p>
            <Button kind="primary" onClick={() => setConnect(true)}>
              连接第一个邮箱
            </Button>
          </div>
        ) : data.state.selected === null ? (
          <>
            <p className="mail-empty c-muted">挑一封信，在这里看。</p>
            <OverviewAssistant />
          </>
        ) : (
          <MessagePane data={data} source={source} board={board} />
        )}
      </section>
      {connect && <ConnectDialog onClose={() => setConnect(false)} source={source} />}
      {settingsOf && <AccountDialog account={settingsOf} source={source} onClose={() => setSettingsOf(null)} />}
    </div>
  );
}

function unreadOf(data: MailData, account?: string, role = "inbox"): number {
  return (data.folders.data?.folders ?? [])
    .filter((f) => f.role === role && (account === undefined || f.account === account))
    .reduce((n, f) => n + (f.unread || 0), 0);
}

function colourCounts(colors: unknown): number[] {
  if (Array.isArray(colors)) return FLAG_COLOURS.map((_, i) => Number(colors[i + 1] ?? colors[i] ?? 0) || 0);
  const o = (colors && typeof colors === "object" ? colors : {}) as Record<string, number>;
  return FLAG_COLOURS.map((_, i) => Number(o[String(i + 1)] ?? 0) || 0);
}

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
  children?: React.ReactNode;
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

function MailSide({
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

function MailRow({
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

function DraftRows({ rows, board, accounts }: { rows: DraftRow[]; board: MailBoard; accounts: MailAccount[] }) {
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

function MailList({ data, board }: { data: MailData; board: MailBoard }) {
  const { state } = data;
  const accounts = data.status.data?.accounts ?? [];
  const [typed, setTyped] = useState(state.q);
  useEffect(() => setTyped(state.q), [state.q, state.view]);
  useEffect(() => {
    const t = setTimeout(() => {
      if (typed !== board.snapshot().q) board.set({ q: typed, limit: PAGE_SIZE, selected: null });
    }, 250);
    return () => clearTimeout(t);
  }, [typed, board]);

  const title = viewTitle(state.view, accounts);
  const judged = judgementsOf(data.judgements.data?.items);
  const raw = data.list.data?.items ?? [];
  const items = viewItems(state.view, shownList(raw, state.edits), judged);
  const searching = state.q.trim() !== "";
  const isImportant = (m: MailMessage) => judged.get(judgementKey(m.account, m.messageId))?.important === true;
  const grouped = state.view.kind === "all" && !searching && items.some(isImportant);
  const ordered = grouped ? [...items.filter(isImportant), ...items.filter((m) => !isImportant(m))] : items;
  const progress = data.status.data?.progress;
  const syncing = progress && typeof progress.total === "number" && (progress.synced ?? 0) < progress.total;
  const unread =
    state.view.kind === "folder"
      ? unreadOf(data, state.view.account, state.view.role)
      : items.filter((m) => !m.seen).length;
  const listRef = useRef<HTMLDivElement>(null);

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const focused = Number((document.activeElement as HTMLElement | null)?.dataset?.mailId ?? NaN);
    const at = ordered.findIndex((m) => m.id === (Number.isNaN(focused) ? state.selected : focused));
    const next = e.key === "ArrowDown" ? Math.min(ordered.length - 1, at + 1) : Math.max(0, at - 1);
    const m = ordered[next];
    if (!m) return;
    e.preventDefault();
    board.set({ selected: m.id, draft: null });
    listRef.current?.querySelector<HTMLElement>(`[data-mail-id="${m.id}"]`)?.focus();
  };

  const error = data.status.isError && !isMailError(data.status.error) ? TEXT_NO_STATUS : null;
  const shownError =
    (isMailError(data.status.error) && data.status.error.code !== "unavailable" ? data.status.error.message : error) ??
    (data.list.isError ? data.list.error.message : null);

  const row = (m: MailMessage) => (
    <MailRow
      key={m.id}
      m={m}
      account={accounts.find((a) => a.id === m.account)}
      judged={judged}
      selected={m.id === state.selected}
      board={board}
      list={ordered}
    />
  );
  const emptyText =
    state.filter === "unseen"
      ? "没有未读的信"
      : state.filter === "starred" || state.view.kind === "starred"
        ? "没有加了星标的信"
        : "这里没有信";

  return (
    <section className="mail-list" aria-label={title}>
      <div className="page-band drag" />
      {state.view.kind !== "drafts" && (
        <Segmented
          label="筛选"
          value={state.filter}
          onChange={(filter) => board.set({ filter, limit: PAGE_SIZE, selected: null })}
          items={[
            ["all", "全部"],
            ["unseen", `未读 ${unread}`],
            ["starred", "星标"],
          ]}
        />
      )}
      <h1 className="f-title mail-title">{title}</h1>
      {state.view.kind !== "drafts" && (
        <input
          className="field mail-search"
          type="search"
          value={typed}
          placeholder={`搜${title}`}
          aria-label={`搜${title}`}
          onChange={(e) => setTyped(e.target.value)}
        />
      )}
      {syncing && (
        <p className="f-caption c-muted">
          正在同步 · {progress.synced ?? 0} / {progress.total}
        </p>
      )}
      {searching && (
        <p className="f-caption c-muted">
          在「{title}」里搜{state.view.kind === "all" ? "，收到的和已发送的都算" : ""}
        </p>
      )}
      {shownError && (
        <p className="f-caption c-danger" role="alert">
          {shownError}
        </p>
      )}
      {state.view.kind === "drafts" ? (
        <DraftRows rows={data.drafts.data?.drafts ?? []} board={board} accounts={accounts} />
      ) : (
        <div className="mail-rows" ref={listRef} onKeyDown={onKey} role="group" aria-label="信">
          {grouped && <div className="mail-group f-caption c-muted">要紧的</div>}
          {grouped ? ordered.filter(isImportant).map(row) : null}
          {grouped && <div className="mail-group f-caption c-muted">其余</div>}
          {(grouped ? ordered.filter((m) => !isImportant(m)) : ordered).map(row)}
          {data.list.isSuccess && ordered.length === 0 && !searching && (
            <p className="mail-empty c-muted">{emptyText}</p>
          )}
          {data.list.isSuccess && ordered.length === 0 && searching && (
            <div className="mail-empty">
              <p className="c-muted">
                在「{title}」里没搜到。能搜到的是同步到这台设备的信：最近一年收到的和已发送的；更早的在邮箱网页版里。
              </p>
              {state.view.kind !== "all" && (
                <Button kind="link" onClick={() => board.set({ view: { kind: "all" }, filter: "all", selected: null })}>
                  在全部邮箱里搜
                </Button>
              )}
            </div>
          )}
          {data.list.data?.more && (
            <Button kind="secondary" small onClick={() => board.set({ limit: state.limit + PAGE_SIZE })}>
              更早的信
            </Button>
          )}
          <p className="mail-foot f-caption c-subtle">默认同步最近一年；更早的信在邮箱网页版里。</p>
        </div>
      )}
    </section>
  );
}
