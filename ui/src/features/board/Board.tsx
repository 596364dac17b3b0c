// The board: across all chats, what waits for the user, what runs, the
// user's reminders and what finished today. Full-size on the desk, stacked
// and compact in the tray flyout.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import { recentChatsQuery, todoQuery, type Json, type Need } from "../../api";
import { Button, Dialog, ErrorPanel, LiveDot, nameColour, Segmented, SkeletonCards } from "../../kit";
import { needLabel } from "../../kit/page/approvals";
import { nowSeconds } from "../../lib/time";
import { nav } from "../../nav";
import { NeedCard } from "../../widgets/needs";
import { QuestionCard, type QuestionNeed } from "../../widgets/needs/questions/QuestionCard";
import { useCrossOut, type Reminder } from "./crossout";
import {
  boardCounts,
  busyChats,
  cardTime,
  DONE_SHOWN,
  dueText,
  dueWhen,
  startTab,
  STATUS_WORDS,
  TAB_WORDS,
  TABS,
  type Tab,
} from "./texts";
import "./board.css";

const str = (v: unknown) => (typeof v === "string" ? v : "");
const list = (v: unknown) => (Array.isArray(v) ? (v as Json[]) : []);

export interface BoardProps {
  stacked?: boolean;
  start?: Tab | null;
  // Where a folder opens; the main window's chat of that folder unless given.
  openFolder?: (folder: string, chat: string | null) => void;
}

function defaultOpen(folder: string, chat: string | null): void {
  nav.chat(folder, chat);
}

function CardHead({
  label,
  live,
  folder,
  folderName,
  at,
}: {
  label?: string;
  live?: boolean;
  folder?: unknown;
  folderName?: string;
  at?: unknown;
}) {
  return (
    <div className="board-head c-muted">
      {label && <span className="board-label">{label}</span>}
      {live && <LiveDot />}
      {typeof folder === "string" && (
        <span className="board-square" aria-hidden="true" style={{ background: nameColour(folder) }} />
      )}
      {folderName && <span className="board-folder">{folderName}</span>}
      <span className="board-time">{cardTime(at, nowSeconds())}</span>
    </div>
  );
}

function Empty({ title, text }: { title: string; text: string }) {
  return (
    <div className="board-empty">
      <div className="board-title">{title}</div>
      <div className="c-muted">{text}</div>
    </div>
  );
}

function needLine(need: Need): string {
  const draft = (need.draft ?? {}) as Json;
  const first = list(need.questions)[0];
  return str(draft.subject) || str(need.title) || str(first?.text ?? first?.question) || str(need.body);
}

function WaitingCard({ need, stacked, open }: { need: Need; stacked: boolean; open: BoardProps["openFolder"] }) {
  const [expanded, setExpanded] = useState(false);
  const label = needLabel(need);
  const draft = (need.draft ?? {}) as Json;
  const folder = str(need.projectId);
  const openChat = () => folder && (open ?? defaultOpen)(folder, str(need.taskId) || null);
  if (stacked && !expanded)
    return (
      <button type="button" className="board-card compact ring" onClick={() => setExpanded(true)}>
        <CardHead label={label} at={need.at} />
        <span className="board-line">{needLine(need)}</span>
        <span className="board-where c-muted">
          <span className="board-square" aria-hidden="true" style={{ background: nameColour(folder) }} />
          {str(draft.to) ? `发给 ${str(draft.to)}` : str(need.project)}
        </span>
      </button>
    );
  if (need.type === "question")
    return (
      <div className="board-card">
        <CardHead label={label} folder={folder} folderName={str(need.project)} at={need.at} />
        <QuestionCard need={need as unknown as QuestionNeed} />
      </div>
    );
  if (need.type === "approval")
    return (
      <div className="board-card">
        <button type="button" className="board-go link-btn" onClick={openChat}>
          {str(need.project)} 去对话 ›
        </button>
        <NeedCard need={need} surface={stacked ? "tray" : "main"} />
      </div>
    );
  const handover = need.type === "handover";
  const line = str(need.draft)
    ? `${str(need.agent)}起草，批准后原样发出`
    : handover
      ? "只能你来"
      : [str(need.body), str(need.agent)].filter(Boolean).join(" · ");
  return (
    <div className="board-card">
      <CardHead label={label} folder={folder} folderName={str(need.project)} at={need.at} />
      <div className="board-title">{str(need.title)}</div>
      {line && <div className="c-muted">{line}</div>}
      <button
        type="button"
        className="link-btn"
        onClick={() => {
          openChat();
          if (handover) nav.openPanel("takeover");
        }}
      >
        {handover ? "去选" : "去看"}
      </button>
    </div>
  );
}

function Row({ onClick, children }: { onClick?: () => void; children: ReactNode }) {
  return onClick ? (
    <button type="button" className="board-card row ring" onClick={onClick}>
      {children}
    </button>
  ) : (
    <div className="board-card row">{children}</div>
  );
}

function MineList({ items, cross }: { items: Json[]; cross: (r: Json) => void }) {
  const now = nowSeconds();
  return (
    <>
      {items.length === 0 && <div className="board-title">还没记事</div>}
      {items.map((r) => (
        <div key={String(r.id)} className="board-card row">
          <CardHead folder={r.projectId} folderName={str(r.project)} />
          <div className="board-title">{str(r.title)}</div>
          <div className="board-due c-muted">{typeof r.dueAt === "number" ? dueText(r.dueAt, now) : ""}</div>
          <button type="button" className="link-btn" onClick={() => cross(r)}>
            办完了
          </button>
        </div>
      ))}
      <p className="board-hint c-muted">在任何对话里说「明天下午提醒我…」，就会记在这里。</p>
    </>
  );
}

export function Board({ stacked = false, start = null, openFolder }: BoardProps) {
  const todo = useQuery(todoQuery());
  const chats = (useQuery(recentChatsQuery()).data ?? []) as Json[];
  const { hidden, cross } = useCrossOut();
  const [tab, setTab] = useState<Tab | null>(start);
  const [picked, setPicked] = useState(false);
  const [allDone, setAllDone] = useState(false);
  const [asking, setAsking] = useState<Json | null>(null);
  const data = todo.data;
  const mine = list(data?.mine).filter((r) => !hidden.has(String(r.id)));
  const counts = data ? boardCounts(data, chats, mine.length) : null;

  useEffect(() => {
    if (counts && tab === null && !picked) setTab(startTab(counts));
  }, [counts, tab, picked]);

  const shown: Tab = tab ?? "waiting";
  const open = openFolder ?? defaultOpen;
  const crossOut = (r: Json) => {
    const reminder: Reminder = { id: String(r.id), title: str(r.title) };
    if (typeof r.dueAt === "number" && r.dueAt > nowSeconds()) setAsking(r);
    else cross(reminder);
  };

  let body: ReactNode;
  if (todo.isError && !data)
    body = <ErrorPanel title="看板没读出来" error={todo.error} onRetry={() => void todo.refetch()} />;
  else if (!data) body = <SkeletonCards count={3} height={stacked ? 56 : 96} />;
  else if (shown === "waiting") {
    const waiting = list(data.waiting) as Need[];
    body =
      waiting.length === 0 ? (
        <Empty title="没有等你的事" text="要你拍板的会出现在这里。在电脑、手机、网页上批都一样。" />
      ) : (
        waiting.map((n) => <WaitingCard key={n.id} need={n} stacked={stacked} open={openFolder} />)
      );
  } else if (shown === "running") {
    const busy = busyChats(data, chats);
    const tasks = list(data.running);
    body =
      busy.length + tasks.length === 0 ? (
        <Empty title="现在没有在跑的活" text="交代下去的事开工了，会出现在这里。" />
      ) : (
        <>
          {busy.map((c) => (
            <Row key={`c-${String(c.id)}`} onClick={() => open(str(c.projectId), str(c.id) || null)}>
              <CardHead live folder={c.projectId} folderName={str(c.projectName)} at={c.lastAt} />
              <span className="board-line">{str(c.title)}</span>
              <span className="c-muted">在回你</span>
            </Row>
          ))}
          {tasks.map((t) => {
            const status = str(t.status);
            const agent = str(t.agent);
            const sub =
              status === "in_review"
                ? `${agent || "它"}要你看一眼`
                : status === "in_progress" && agent
                  ? `${agent}在做`
                  : (STATUS_WORDS[status] ?? status);
            return (
              <Row
                key={`t-${String(t.id)}`}
                onClick={() => str(t.projectId) && open(str(t.projectId), str(t.chatId) || null)}
              >
                <CardHead
                  label={status === "in_review" ? "等验收" : undefined}
                  live={status === "in_progress"}
                  folder={t.projectId}
                  folderName={str(t.project)}
                  at={t.updatedAt}
                />
                <span className="board-line">{str(t.title)}</span>
                <span className="c-muted">{sub}</span>
              </Row>
            );
          })}
        </>
      );
  } else if (shown === "mine") body = <MineList items={mine} cross={crossOut} />;
  else {
    const done = list(data.done);
    const visible = allDone ? done : done.slice(0, DONE_SHOWN);
    body =
      done.length === 0 ? (
        <Empty title="今天还没做完的" text="做完的事按时间排在这里，点一下回到那条对话。" />
      ) : (
        <>
          {visible.map((d) => (
            <Row
              key={String(d.id)}
              onClick={typeof d.projectId === "string" ? () => open(str(d.projectId), null) : undefined}
            >
              <CardHead folder={d.projectId} folderName={str(d.project)} at={d.at} />
              <span className="board-line">{str(d.title)}</span>
              {str(d.agent) && <span className="c-muted">{str(d.agent)}做的</span>}
            </Row>
          ))}
          {!allDone && done.length > DONE_SHOWN && (
            <button type="button" className="link-btn" onClick={() => setAllDone(true)}>
              还有 {done.length - DONE_SHOWN} 件
            </button>
          )}
        </>
      );
  }

  return (
    <div className={stacked ? "board stacked" : "board"}>
      <Segmented
        label="看板"
        items={TABS.map((t) => [t, counts ? `${TAB_WORDS[t]} ${counts[t]}` : TAB_WORDS[t]] as const)}
        value={shown}
        onChange={(t) => {
          setPicked(true);
          setTab(t);
        }}
      />
      <div className="board-list" role="tabpanel" aria-label={TAB_WORDS[shown]}>
        {body}
      </div>
      {asking && (
        <Dialog
          title={`${dueWhen(Number(asking.dueAt), nowSeconds())} 的提醒也不要了？`}
          onClose={() => setAsking(null)}
          buttons={
            <>
              <Button onClick={() => setAsking(null)}>留着</Button>
              <Button
                kind="danger"
                onClick={() => {
                  cross({ id: String(asking.id), title: str(asking.title) });
                  setAsking(null);
                }}
              >
                划掉
              </Button>
            </>
          }
        >
          <p>「{str(asking.title)}」还没到点，划掉就不再提醒你。</p>
        </Dialog>
      )}
    </div>
  );
}

// The board as a rail page of the main window.
export function BoardPage({ start }: { start?: Tab | null }) {
  return (
    <div className="page-frame board-page">
      <div className="page-band drag" />
      <h1 className="f-title">总看板</h1>
      <p className="f-sub c-muted">所有对话里等你拍板的、在办的、你记下的，和今天做完的。</p>
      <Board start={start} />
    </div>
  );
}
