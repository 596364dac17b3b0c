// The home page: the greeting and what the assistant did while the user was
// away, today's numbers, folders and suggestions on the left, the requests
// waiting for the user's signature on the right, and a composer that starts a
// new chat.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import {
  actOnSuggestion,
  assistantQuery,
  awayQuery,
  changeAssistant,
  foldersQuery,
  LISTS,
  postJson,
  profileQuery,
  refresh,
  requestJson,
  schedulesQuery,
  suggestionsQuery,
  todayQuery,
  todoQuery,
  type Folder,
  type Json,
  type Need,
  runMutation,
} from "../../api";
import { Button, Logo, Menu, nameColour, showToast, ThinkingDots, useDraft } from "../../kit";
import { Composer } from "../../widgets/composer/Composer";
import { nav } from "../../nav";
import { runningCount, waitingCount } from "../../api";
import { MemoryNotice } from "../../widgets/folders/TurnUndo";
import { useAwaySince } from "./away";
import { RequestCard } from "./RequestCard";
import { greetingLine, suggestionsOf, type Suggestion } from "../../widgets/starters/texts";
import { awaySummary, dateLine, sleepNote, sleepValue, weatherNote, weatherValue } from "./texts";
import "../../widgets/starters/starters.css";
import "./home.css";

const str = (v: unknown) => (typeof v === "string" ? v : "");
const list = (v: unknown) => (Array.isArray(v) ? (v as Json[]) : []);

export const HOME_DRAFT = "home";

async function startChat(text?: string): Promise<void> {
  const reply = await requestJson<Json>("/space/chats", postJson(text ? { text, with: "tovix" } : { with: "tovix" }));
  refresh(LISTS);
  const id = str(reply.projectId) || str(reply.id);
  if (id) nav.chat(id);
}

function openChat(text?: string): void {
  startChat(text).catch((e: Error) => showToast(`没开起来：${e.message}`));
}

function AssistantCard({
  name,
  greet,
  away,
  waiting,
}: {
  name: string;
  greet: string;
  away: Json | undefined;
  waiting: number;
}) {
  const today = useQuery(todayQuery()).data;
  const line = str((today?.tovix as Json | undefined)?.text);
  const replies = list((today?.tovix as Json | undefined)?.replies).map(String);
  const onKey = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key === "Enter" && e.target === e.currentTarget) {
      e.preventDefault();
      openChat();
    }
  };
  return (
    <section
      className="home-tovix ring"
      role="button"
      tabIndex={0}
      aria-label={`和 ${name} 聊聊`}
      onClick={() => openChat()}
      onKeyDown={onKey}
    >
      <Logo size={48} tile />
      <div className="home-tovix-text">
        <div className="f-title">{greet}</div>
        {line ? (
          <>
            <p>{line}</p>
            <div className="home-chips">
              {replies.map((r, i) => (
                <button
                  key={r}
                  type="button"
                  className={i === 0 ? "home-chip on ring" : "home-chip ring"}
                  onClick={(e) => {
                    e.stopPropagation();
                    openChat(r);
                  }}
                >
                  {r}
                </button>
              ))}
            </div>
          </>
        ) : (
          <p>{awaySummary(away, waiting)}</p>
        )}
      </div>
    </section>
  );
}

interface Tile {
  label: string;
  value: string;
  note: string;
  warn?: boolean;
  open?: () => void;
}

function todayTiles(
  today: Json | undefined,
  away: Json | undefined,
  folders: Folder[],
  running: number,
  schedules: number,
): Tile[] {
  const tiles: Tile[] = [];
  const sleep = today?.sleep as Json | undefined;
  if (sleep && typeof sleep.hours === "number") {
    const note = sleepNote(typeof sleep.delta === "number" ? sleep.delta : null);
    tiles.push({ label: "昨晚睡了", value: sleepValue(sleep.hours), note: note.text, warn: note.warn });
  }
  const weather = today?.weather as Json | undefined;
  if (weather)
    tiles.push({ label: str(weather.place) || "天气", value: weatherValue(weather.temp), note: weatherNote(weather) });
  const done = typeof away?.done === "number" ? away.done : 0;
  if (done > 0) tiles.push({ label: "你不在时", value: `办完 ${done}`, note: "去看看 ›", open: () => nav.board() });
  if (folders.length > 0)
    tiles.push({
      label: "文件夹",
      value: `${folders.length} 个`,
      note: running > 0 ? `${running} 件在办` : "没在办的",
      open: () => nav.rail("projects"),
    });
  if (schedules > 0)
    tiles.push({ label: "定时计划", value: `${schedules} 个`, note: "后台跑着", open: () => nav.rail("schedules") });
  return tiles;
}

function TileView({ tile }: { tile: Tile }) {
  const inner = (
    <>
      <span className="tile-label c-muted">{tile.label}</span>
      <span className="tile-value">{tile.value}</span>
      <span className={tile.warn ? "tile-note c-warn" : "tile-note c-muted"}>{tile.note}</span>
    </>
  );
  return tile.open ? (
    <button type="button" className="home-tile ring" onClick={tile.open}>
      {inner}
    </button>
  ) : (
    <div className="home-tile">{inner}</div>
  );
}

function FolderList({ folders, away }: { folders: Folder[]; away: Json | undefined }) {
  const items = list(away?.items);
  return (
    <section className="home-section" aria-label="文件夹">
      <div className="home-section-head">
        <h2 className="f-sub home-h">文件夹</h2>
        <button type="button" className="link-btn" onClick={() => nav.rail("projects")}>
          全部文件夹
        </button>
      </div>
      {folders.slice(0, 4).map((f) => {
        const note = items.find((i) => i.projectId === f.id);
        const caption =
          str(note?.text) || f.brief || (f.busy ? "在干活" : `${typeof f.chats === "number" ? f.chats : 0} 条对话`);
        return (
          <button key={f.id} type="button" className="home-folder ring" onClick={() => nav.chat(f.id)}>
            <span className="home-dot" style={{ background: nameColour(f.name) }} />
            <span className="home-folder-name">{f.name}</span>
            {f.busy ? (
              <ThinkingDots />
            ) : (
              typeof f.needs === "number" && f.needs > 0 && <span className="home-wait">等你 {f.needs}</span>
            )}
            <span className="home-folder-note c-muted">{caption}</span>
          </button>
        );
      })}
    </section>
  );
}

function Suggestions({ items, onUse }: { items: Suggestion[]; onUse: (s: Suggestion) => void }) {
  const client = useQueryClient();
  const [menu, setMenu] = useState<{ at: HTMLElement; id: string } | null>(null);
  const act = (id: string, what: "use" | "dismiss") =>
    void runMutation(actOnSuggestion, { id, what }, client).catch(() => {});
  const refresh = () =>
    requestJson<Json>("/space/suggestions/refresh", { method: "POST" }).then(
      (fresh) => client.setQueryData(["suggestions"], fresh),
      () => client.invalidateQueries({ queryKey: ["suggestions"] }),
    );
  return (
    <section className="home-section" aria-label="今天可以办的">
      <div className="home-section-head">
        <h2 className="f-sub home-h">今天可以办的</h2>
        <button type="button" className="link-btn" onClick={() => void refresh()}>
          换一批
        </button>
      </div>
      {items.slice(0, 4).map((s) => (
        <button
          key={s.id}
          type="button"
          className="home-suggestion ring"
          onClick={() => {
            onUse(s);
            act(s.id, "use");
          }}
          onContextMenu={(e: MouseEvent<HTMLButtonElement>) => {
            e.preventDefault();
            setMenu({ at: e.currentTarget, id: s.id });
          }}
        >
          <span className="home-suggestion-title">{s.title}</span>
          {s.why && <span className="c-muted">{s.why}</span>}
        </button>
      ))}
      {menu && (
        <Menu
          anchor={menu.at}
          label="这条建议"
          items={[{ label: "不要这条", onClick: () => act(menu.id, "dismiss") }]}
          onClose={() => setMenu(null)}
        />
      )}
    </section>
  );
}

function WeChatInvite({ name }: { name: string }) {
  const client = useQueryClient();
  const skip = () =>
    void runMutation(changeAssistant, { wechatSkipped: true }, client).catch(() => showToast("没存上"));
  return (
    <section className="home-wechat" aria-label="接微信">
      <h2 className="f-sub home-h">把 {name} 接到你的微信</h2>
      <p>
        接上之后，在微信里就能跟 {name} 说话、派活；它也会在微信里主动找你，关心你、提醒你。不接也行，置顶的「{name}
        」一样能聊。
      </p>
      <div className="home-wechat-actions">
        <Button kind="primary" small onClick={() => nav.rail("connections")}>
          去接微信
        </Button>
        <Button small onClick={skip}>
          先不用
        </Button>
      </div>
    </section>
  );
}

function Requests({ todo, assistant }: { todo: Json | undefined; assistant: string }) {
  const waiting = list(todo?.waiting) as Need[];
  const count = waitingCount(todo);
  return (
    <aside className="home-requests" aria-label="先签个字">
      <div className="home-section-head">
        <h2 className="f-sub home-h">先签个字</h2>
        {count > 0 && (
          <button type="button" className="link-btn" onClick={() => nav.board()}>
            等你 {count} ›
          </button>
        )}
      </div>
      {waiting.length === 0 ? (
        <div className="req-card empty">
          <div className="req-title">没有等你的事</div>
          <div className="c-muted">它们在自己干。有要你拍板的会出现在这里。</div>
        </div>
      ) : (
        waiting.slice(0, 4).map((n, i) => <RequestCard key={n.id} need={n} lead={i === 0} assistant={assistant} />)
      )}
      {waiting.length > 4 && (
        <button type="button" className="link-btn" onClick={() => nav.board()}>
          还有 {waiting.length - 4} 件，在总看板
        </button>
      )}
    </aside>
  );
}

export function HomePage() {
  const since = useAwaySince();
  const away = useQuery(awayQuery(since)).data;
  const todo = useQuery(todoQuery()).data;
  const today = useQuery(todayQuery()).data;
  const profile = useQuery(profileQuery()).data;
  const assistant = useQuery(assistantQuery()).data as Json | undefined;
  const folders = (useQuery(foldersQuery()).data ?? []).filter((f) => !f.orgId);
  const schedules = list((useQuery(schedulesQuery()).data as Json | undefined)?.items).length;
  const suggestions = suggestionsOf(useQuery(suggestionsQuery()).data);
  const [draft, setDraft] = useDraft(HOME_DRAFT);
  const [sending, setSending] = useState(false);
  const latest = useRef(draft);
  latest.current = draft;
  const name = str(assistant?.name) || "Tovix";
  const greet = greetingLine(new Date().getHours(), str(profile?.displayName));
  const waiting = waitingCount(todo);
  const tiles = todayTiles(today, away, folders, runningCount(todo), schedules);
  const invite =
    assistant !== undefined && profile?.onboarded === true && !assistant.wechatBound && !assistant.wechatSkipped;

  const send = (text: string) => {
    setSending(true);
    startChat(text).then(
      () => {
        setSending(false);
        if (latest.current === text) setDraft("");
      },
      (e: Error) => {
        setSending(false);
        showToast(`没开起来：${e.message}`);
      },
    );
  };

  return (
    <div className="home">
      <div className="page-band drag" />
      <div className="home-columns">
        <div className="home-left">
          <div className="home-date c-muted">{dateLine(new Date())}</div>
          {invite && <WeChatInvite name={name} />}
          <AssistantCard name={name} greet={greet} away={away} waiting={waiting} />
          <MemoryNotice onOpen={() => nav.rail("memory")} />
          {tiles.length > 0 && (
            <section className="home-section" aria-label="今天">
              <h2 className="f-sub home-h">今天</h2>
              <div className="home-tiles">
                {tiles.map((t) => (
                  <TileView key={t.label} tile={t} />
                ))}
              </div>
            </section>
          )}
          {folders.length > 0 && <FolderList folders={folders} away={away} />}
          {waiting === 0 && suggestions.length > 0 && (
            <Suggestions items={suggestions} onUse={(s) => setDraft(s.prompt)} />
          )}
        </div>
        <Requests todo={todo} assistant={name} />
      </div>
      <Composer
        className="home-composer"
        value={draft}
        onChange={setDraft}
        placeholder="交代一句，开一条新对话……"
        sending={sending}
        target={null}
        onSend={send}
        slotKey={HOME_DRAFT}
      />
    </div>
  );
}
