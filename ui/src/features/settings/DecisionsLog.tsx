// The approvals log "我批过的": the last 90 days of decided cards by kind, the
// spending total of the first page, and older pages on demand.
import { useState } from "react";
import { useInfiniteQuery } from "@tanstack/react-query";
import { decisionsQuery, queryClient, type Need } from "../../api";
import { Button, ErrorPanel, NoticePanel, Segmented, SkeletonRows } from "../../kit";
import { money } from "../../kit/page/approvals";
import { DecisionNote } from "../../widgets/needs/DecisionNote";

export const DECISION_FILTERS = [
  ["", "全部"],
  ["spend", "花钱"],
  ["send", "对外发"],
  ["delete", "删东西"],
] as const;
type Filter = (typeof DECISION_FILTERS)[number][0];

// The line above the list, or null when nothing was spent.
export function spendLine(cents: unknown): string | null {
  return typeof cents === "number" && cents > 0 ? `这 90 天批准的花钱卡合计 ${money(cents)}（卡上写的数）` : null;
}

export function DecisionsLog() {
  const [filter, setFilter] = useState<Filter>("");
  const log = useInfiniteQuery(decisionsQuery(filter || null));
  // Another filter starts from its first page, whatever was loaded for it before.
  const choose = (next: Filter) => {
    queryClient.removeQueries({ queryKey: decisionsQuery(next || null).queryKey, exact: true });
    setFilter(next);
  };
  const pages = log.data?.pages ?? [];
  const items = pages.flatMap((p) => p.items ?? []);
  const spent = spendLine(pages[0]?.spendCents);
  return (
    <div className="decisions-log">
      <p className="f-sub c-muted">最近 90 天你批准、拒绝的，和过期、被撤回的卡。点一行看当时的全文。</p>
      <Segmented items={DECISION_FILTERS} value={filter} onChange={choose} label="哪一类" />
      {spent && <p className="f-body">{spent}</p>}
      {log.isPending && <SkeletonRows count={4} />}
      {log.isError && !log.data && <ErrorPanel error={log.error} onRetry={() => void log.refetch()} />}
      {log.data && items.length === 0 && <NoticePanel title="这一类还没有" text="批过、拒过、过期的卡会记在这里。" />}
      <ul className="decisions-list">
        {items.map((d) => {
          const need = { ...d, title: typeof d.text === "string" && d.text ? d.text : d.title } as unknown as Need;
          return (
            <li key={String(d.id)}>
              <DecisionNote need={need} />
              {typeof d.project === "string" && d.project && (
                <span className="decision-project f-caption c-subtle one-line">{d.project}</span>
              )}
            </li>
          );
        })}
      </ul>
      {log.hasNextPage && (
        <Button
          kind="secondary"
          small
          aria-label="再看更早批过的"
          disabled={log.isFetchingNextPage}
          onClick={() => void log.fetchNextPage()}
        >
          {log.isFetchingNextPage ? "在读…" : "再看更早的"}
        </Button>
      )}
    </div>
  );
}
