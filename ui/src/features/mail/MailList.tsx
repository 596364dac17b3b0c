// The mail list: the view's title, the filter and search (typed text applied
// after 250 ms), sync progress and errors, the messages (the important ones
// first in 全部邮箱), arrow keys between them, and the next page.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, Segmented } from "../../kit";
import { PAGE_SIZE, shownList, type MailBoard } from "./board";
import { DraftRows, MailRow } from "./MailRows";
import { judgementKey, judgementsOf, unreadOf, viewItems } from "./sorting";
import { isMailError, TEXT_NO_STATUS } from "./source";
import { viewTitle } from "./texts";
import type { MailMessage } from "./types";
import type { MailData } from "./useMail";

export function MailList({ data, board }: { data: MailData; board: MailBoard }) {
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
