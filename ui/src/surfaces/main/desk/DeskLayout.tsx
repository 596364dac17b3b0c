// The main window's frame: the places rail, the resizable sidebar, the main
// column with the current page and, on the chat page, the resizable right
// panel. Pages that come later (home, mail, board and the rest) show a plain
// frame with their name until they land.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import { useQuery } from "@tanstack/react-query";
import {
  accountQuery,
  assistantQuery,
  filesQuery,
  foldersQuery,
  handsQuery,
  profileQuery,
  terminalQuery,
  todoQuery,
  type Json,
} from "../../../api";
import { Avatar, Icon, IconButton, Menu, SkeletonRows, useEscape, type MenuEntry } from "../../../kit";
import { ChatPage, useOutboxFlush, type HeaderChat } from "../../../features/chat/ChatPage";
import { nav, navigate, RAIL_LABELS, useNav, type Rail } from "../../../nav";
import {
  badgeText,
  deskWidths,
  DRAG_START_PX,
  readSidebarWidth,
  readSplit,
  releaseShare,
  saveSidebarWidth,
  saveSplit,
  SIDEBAR_DEFAULT,
  clampSidebar,
} from "./sizes";
import { WEB_FOOTER, WebPanel, useWebState, webSubtitle } from "../../../features/webpanel";
import { waitingCount } from "../../../api";
import { BinBlocks } from "../../../features/settings/BinBlocks";
import { railPage } from "../../../features/settings/rails";
import { MailPage } from "../../../features/mail/MailPage";
import { ChatList, useChatMenuEntries } from "../../../features/sidebar";
import { openFolderSettings } from "../../../widgets/folders/open";
import { HomePage } from "../../../features/home/HomePage";
import { BoardPage } from "../../../features/board/Board";
import { FilesPanel } from "../../../features/files/FilesPanel";
import { isTab } from "../../../features/board/texts";
import "./desk.css";

type PlaceId = "chat" | "projects" | "health" | "mail" | "org" | "schedules";
const PLACES: readonly { id: PlaceId; name: string }[] = [
  { id: "chat", name: "对话" },
  { id: "projects", name: "文件夹" },
  { id: "health", name: "身体" },
  { id: "mail", name: "邮箱" },
  { id: "org", name: "组织" },
  { id: "schedules", name: "定时计划" },
];
const PILL: readonly PlaceId[] = ["chat", "health", "mail", "org"];

export const PANELS = [
  { id: "files", label: "文件", icon: "folder" },
  { id: "web", label: "网页", icon: "globe" },
  { id: "term", label: "终端", icon: "terminal" },
] as const;

function currentPlace(rail: Rail | null): PlaceId | Rail {
  return rail ?? "chat";
}

function waitingOf(todo: Json | undefined): { count: number; first: Json | null } {
  const list = Array.isArray(todo?.waiting) ? (todo.waiting as Json[]) : [];
  return { count: waitingCount(todo), first: list[0] ?? null };
}

export function openPlace(id: PlaceId): void {
  if (id === "chat") nav.newChat();
  else nav.rail(id);
}

function PlacesRail() {
  const rail = useNav((s) => s.rail);
  const stage = useNav((s) => s.stage);
  const todo = useQuery(todoQuery()).data;
  const { count, first } = waitingOf(todo);
  const place = currentPlace(rail);
  return (
    <nav className="rail" aria-label="地方">
      <div className="rail-band drag" />
      <div className="rail-pill">
        {PILL.map((id) => {
          const n = PLACES.findIndex((p) => p.id === id) + 1;
          const name = PLACES[n - 1].name;
          const current =
            stage !== "tovix" && (place === id || (id === "chat" && (place === "projects" || place === "schedules")));
          return (
            <button
              key={id}
              type="button"
              className={current ? "rail-btn ring current" : "rail-btn ring"}
              title={`${name} Ctrl+${n}`}
              aria-keyshortcuts={`Control+${n}`}
              aria-current={current ? "page" : undefined}
              onClick={() => openPlace(id)}
            >
              {name}
              {id === "chat" && count > 0 && (
                <span
                  className="rail-badge"
                  role="button"
                  title="下一件等你的 Ctrl+J"
                  aria-label={`${name}，${count} 件等你拍板`}
                  onClick={(e) => {
                    e.stopPropagation();
                    if (typeof first?.projectId === "string") nav.chat(first.projectId);
                  }}
                >
                  {badgeText(count)}
                </span>
              )}
            </button>
          );
        })}
      </div>
      <AccountButton />
    </nav>
  );
}

function AccountButton() {
  const me = useQuery(accountQuery()).data;
  const profile = useQuery(profileQuery()).data as Json | undefined;
  const hands = useQuery(handsQuery()).data;
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLButtonElement>(null);
  const name =
    (typeof profile?.displayName === "string" && profile.displayName) ||
    (typeof me?.name === "string" && me.name) ||
    me?.email ||
    "";
  const online = (hands?.items ?? []).some((h) => (h as Json).online === true);
  const items: MenuEntry[] = [
    { label: "记忆", onClick: () => nav.rail("memory") },
    { label: "连接", onClick: () => nav.rail("connections") },
    { label: "设备", onClick: () => nav.rail("devices") },
    { label: "账号", onClick: () => nav.rail("account") },
    "-",
    { label: "设置", onClick: () => nav.rail("settings") },
  ];
  return (
    <>
      <button
        ref={ref}
        type="button"
        className="rail-account ring"
        title={online ? `${name} · 电脑在线` : "电脑不在线"}
        aria-label={online ? "账号与设置，电脑在线" : "账号与设置，电脑不在线"}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(true)}
      >
        <Avatar name={name || "?"} size={28} />
        {online && <span className="rail-online" />}
      </button>
      {open && ref.current && (
        <Menu
          anchor={ref.current}
          above
          label="账号与设置"
          head={
            <div className="account-head">
              {name}
              {me?.admin === true && <span className="c-muted"> 管理员</span>}
            </div>
          }
          items={items}
          onClose={() => setOpen(false)}
        />
      )}
    </>
  );
}

function Sidebar() {
  const collapsed = useNav((s) => s.collapsed);
  const [width, setWidth] = useState(readSidebarWidth);
  const [dragging, setDragging] = useState(false);
  const start = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const x0 = e.clientX;
    const w0 = width;
    let w = w0;
    setDragging(true);
    document.body.classList.add("side-dragging");
    const move = (ev: PointerEvent) => {
      w = clampSidebar(w0 + ev.clientX - x0);
      setWidth(w);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      document.body.classList.remove("side-dragging");
      setDragging(false);
      saveSidebarWidth(w);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <>
      <nav
        className={dragging ? "sidebar dragging" : "sidebar"}
        style={{ width: collapsed ? 0 : width }}
        aria-label="对话列表"
        hidden={collapsed}
      >
        <div className="sidebar-band drag" />
        <SidebarToggle />
        <ChatList />
      </nav>
      {!collapsed && (
        <div
          className="side-handle"
          role="separator"
          aria-orientation="vertical"
          aria-label="拖动调整侧栏宽度，双击回到默认"
          aria-valuenow={width}
          onPointerDown={start}
          onDoubleClick={() => {
            setWidth(SIDEBAR_DEFAULT);
            saveSidebarWidth(SIDEBAR_DEFAULT);
          }}
        />
      )}
    </>
  );
}

function SidebarToggle() {
  const collapsed = useNav((s) => s.collapsed);
  const label = collapsed ? "展开侧栏" : "收起侧栏";
  return (
    <div className="side-toggle">
      <IconButton icon="sidebar.left" label={label} title={`${label} Ctrl+\\`} onClick={() => nav.toggleSidebar()} />
      {collapsed && (
        <>
          <span className="side-divider" />
          <IconButton icon="square.and.pencil" label="新对话" title="新对话 Ctrl+N" onClick={() => nav.newChat()} />
        </>
      )}
    </div>
  );
}

// The frame of every right panel.
export function PanelFrame({
  name,
  subtitle,
  footer,
  children,
  onClose,
}: {
  name: string;
  subtitle?: string;
  footer?: string;
  children: ReactNode;
  onClose?: () => void;
}) {
  return (
    <section className="panel-frame" aria-label={name}>
      <header className="panel-head drag">
        <div className="panel-titles">
          <div className="panel-name">{name}</div>
          {subtitle && <div className="panel-sub c-muted">{subtitle}</div>}
        </div>
        {onClose && <IconButton icon="xmark" label="收起" onClick={onClose} />}
      </header>
      <div className="panel-body">{children}</div>
      {footer && <footer className="panel-foot c-muted">{footer}</footer>}
    </section>
  );
}

function WebPanelFrame({ onClose }: { onClose: () => void }) {
  const web = useWebState();
  return (
    <PanelFrame name="网页" subtitle={webSubtitle(web.url)} footer={WEB_FOOTER} onClose={onClose}>
      <WebPanel />
    </PanelFrame>
  );
}

function FilesPanelFrame({ folder, onClose }: { folder: string | null; onClose: () => void }) {
  const items = (useQuery(filesQuery(folder)).data ?? []) as { own?: boolean; dir?: boolean }[];
  return (
    <PanelFrame name="文件" subtitle={`${items.filter((i) => !i.own && !i.dir).length} 个`} onClose={onClose}>
      <FilesPanel folder={folder} />
    </PanelFrame>
  );
}

function trimBlankLines(text: string): string {
  return text.replace(/^(\s*\n)+/, "").replace(/(\n\s*)+$/, "");
}

function TerminalPanel({ folder, onClose }: { folder: string | null; onClose: () => void }) {
  const list = useQuery(terminalQuery(folder));
  const items = (list.data ?? []) as Json[];
  const body = useRef<HTMLDivElement>(null);
  const today = new Date().toDateString();
  const todayCount = items.filter(
    (i) => typeof i.at === "number" && new Date(i.at * 1000).toDateString() === today,
  ).length;
  useLayoutEffect(() => {
    const el = body.current?.parentElement;
    if (el && el.scrollHeight - el.scrollTop - el.clientHeight <= 8 + 400) el.scrollTop = el.scrollHeight;
  }, [items.length]);
  return (
    <PanelFrame
      name="终端"
      subtitle={todayCount > 0 ? `今天 ${todayCount} 条` : `${items.length} 条`}
      footer="只读：Tovix、帮手、定时在云端跑过的命令。"
      onClose={onClose}
    >
      <div ref={body} className="term">
        {list.isError && !list.data && <p role="alert">{list.error.message}</p>}
        {list.data && items.length === 0 && <p className="c-muted">这条对话里还没跑过命令。</p>}
        {items.map((i, n) => (
          <div key={String(i.id ?? n)} className="term-entry">
            <div className="term-cmd">
              <span>$</span> {String(i.command ?? "")}
            </div>
            <div className="term-meta c-muted">
              {[
                i.who,
                "云端",
                typeof i.at === "number"
                  ? new Date(i.at * 1000).toLocaleTimeString("zh-CN", { hour: "2-digit", minute: "2-digit" })
                  : "",
              ]
                .filter(Boolean)
                .join(" · ")}
            </div>
            <pre className={i.ok === false ? "term-out c-danger" : "term-out"}>
              {trimBlankLines(String(i.output ?? ""))}
            </pre>
          </div>
        ))}
      </div>
    </PanelFrame>
  );
}

function useWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [w, setW] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setW(el.clientWidth);
    const ro = new ResizeObserver(() => setW(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return w;
}

// The chat page with the right-panel layout beside it.
// The open chat's own entries in its title menu: the chat list's menu.
const useHeaderChatEntries = (chat: HeaderChat | null) =>
  useChatMenuEntries(chat ? { ...chat, channel: chat.channel !== null } : null);

function ChatArea() {
  const panel = useNav((s) => s.panel);
  const folded = useNav((s) => s.rightCollapsed);
  const folder = useNav((s) => s.projectId);
  const area = useRef<HTMLDivElement>(null);
  const total = useWidth(area);
  const [split, setSplit] = useState(readSplit);
  const [dragging, setDragging] = useState(false);
  const dragRef = useRef<{ cancel: () => void } | null>(null);
  const open = panel !== null && PANELS.some((p) => p.id === panel);
  const widths = deskWidths(total, { panel: open, folded, stage: false, split });
  const shown = open && !folded && widths.side > 0;

  // Escape closes an unfolded open panel, unless a drag is under way (which it cancels).
  useEscape(() => {
    if (dragRef.current) dragRef.current.cancel();
    else nav.closePanel();
  }, shown);

  useEffect(() => {
    const toggle = () => {
      if (open) navigate((s: { rightCollapsed: boolean }) => ({ rightCollapsed: !s.rightCollapsed }));
    };
    window.addEventListener("tovix:toggle-right", toggle);
    return () => window.removeEventListener("tovix:toggle-right", toggle);
  }, [open]);

  const startDrag = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || !area.current) return;
    e.preventDefault();
    const left = area.current.getBoundingClientRect().left;
    const x0 = e.clientX;
    const old = split;
    let share = old;
    let moving = false;
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      dragRef.current = null;
      setDragging(false);
    };
    const move = (ev: PointerEvent) => {
      if (!moving && Math.abs(ev.clientX - x0) < DRAG_START_PX) return;
      moving = true;
      setDragging(true);
      share = (ev.clientX - left) / total;
      setSplit(Math.min(0.95, Math.max(0.05, share)));
    };
    const up = () => {
      stop();
      if (!moving) return;
      const end = releaseShare(share, total);
      if (end.close) {
        setSplit(old);
        nav.closePanel();
        return;
      }
      setSplit(end.share);
      saveSplit(end.share);
    };
    dragRef.current = {
      cancel: () => {
        stop();
        setSplit(old);
      },
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <div ref={area} className={dragging ? "chat-area dragging" : "chat-area"}>
      <div className="chat-column" style={{ width: widths.main }}>
        <ChatPage
          panels={panelEntries(panel)}
          useChatEntries={useHeaderChatEntries}
          onFolderSettings={(id) => openFolderSettings(id)}
        />
      </div>
      {shown && (
        <>
          <div
            className="panel-handle"
            role="separator"
            aria-orientation="vertical"
            aria-label="拖动调整面板宽度，双击对半分"
            onPointerDown={startDrag}
            onDoubleClick={() => {
              setSplit(0.5);
              saveSplit(0.5);
            }}
          />
          <div className="right-panel" style={{ width: widths.side }}>
            <IconButton
              className="wp-fold"
              icon="chevron.right"
              label="收起右栏"
              title="收起右栏 Ctrl+Alt+\"
              onClick={() => navigate({ rightCollapsed: true })}
            />
            {panel === "term" ? (
              <TerminalPanel folder={folder} onClose={() => nav.closePanel()} />
            ) : panel === "web" ? (
              <WebPanelFrame onClose={() => nav.closePanel()} />
            ) : panel === "files" ? (
              <FilesPanelFrame key={folder} folder={folder} onClose={() => nav.closePanel()} />
            ) : (
              <PanelFrame name={PANELS.find((p) => p.id === panel)!.label} onClose={() => nav.closePanel()}>
                <p className="c-muted">{PANELS.find((p) => p.id === panel)!.label}</p>
              </PanelFrame>
            )}
          </div>
        </>
      )}
      {open && folded && (
        <button
          type="button"
          className="wp-unfold ring"
          title="展开右栏 Ctrl+Alt+\"
          aria-label="展开右栏"
          aria-keyshortcuts="Control+Alt+\"
          onClick={() => navigate({ rightCollapsed: false })}
        >
          <Icon name="chevron.left" />
        </button>
      )}
    </div>
  );
}

// The right panels as entries of the chat page's title menu.
function panelEntries(panel: string | null): MenuEntry[] {
  return PANELS.map((p) => ({
    label: p.id === "files" ? "这条对话的文件" : p.label,
    icon: p.icon,
    checked: panel === p.id,
    onClick: () => (panel === p.id ? nav.closePanel() : nav.openPanel(p.id)),
  }));
}

// The folder list, read from the cloud through the catalogue; stands in for the folders page.
function Folders() {
  const folders = useQuery(foldersQuery());
  return (
    <section id="folders" aria-label={RAIL_LABELS.projects} data-state={folders.status}>
      {folders.isPending && <p role="status">正在读…</p>}
      {folders.isError && !folders.data && <p role="alert">{folders.error.message}</p>}
      {folders.data && (
        <ul>
          {folders.data.map((f) => (
            <li key={f.id} data-kind={f.kind}>
              {f.name}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function PlaceStandIn({ rail }: { rail: Rail }) {
  return (
    <div className="page-frame">
      <div className="page-band drag" />
      <h1 className="f-title">{RAIL_LABELS[rail]}</h1>
      {rail === "projects" && (
        <>
          <Folders />
          <BinBlocks />
        </>
      )}
    </div>
  );
}

function PageSwitch() {
  const rail = useNav((s) => s.rail);
  const page = useNav((s) => s.page);
  const folder = useNav((s) => s.projectId);
  const composing = useNav((s) => s.composingNewChat);
  const boardStart = useNav((s) => s.boardStart);
  const assistant = useQuery(assistantQuery());
  const place = rail && railPage(rail);
  if (place)
    return (
      <div className="page-frame rail-page">
        <div className="page-band drag" />
        {place}
      </div>
    );
  if (rail === "mail") return <MailPage />;
  if (rail === "board") return <BoardPage key={String(boardStart)} start={isTab(boardStart) ? boardStart : null} />;
  if (rail) return <PlaceStandIn rail={rail} />;
  if ((page === "chat" && folder) || composing || (page === "home" && assistant.data?.projectId)) return <ChatArea />;
  if (assistant.isPending)
    return (
      <div className="page-frame">
        <SkeletonRows count={3} />
      </div>
    );
  return <HomePage />;
}

export function DeskLayout() {
  const rail = useNav((s) => s.rail);
  const page = useNav((s) => s.page);
  const composing = useNav((s) => s.composingNewChat);
  const assistant = useQuery(assistantQuery()).data;
  const hasSidebar = rail === null || rail === "projects" || rail === "schedules";
  useOutboxFlush();

  // A new chat when the desk would otherwise open on the home page of an assistant with a desk folder.
  useEffect(() => {
    if (rail === null && page === "home" && !composing && assistant?.projectId) nav.newChat();
  }, [rail, page, composing, assistant?.projectId]);

  return (
    <div className="desk">
      <PlacesRail />
      {hasSidebar ? (
        <Sidebar />
      ) : rail === "mail" || rail === "org" ? (
        <div className="flat-strip drag">
          <SidebarToggle />
        </div>
      ) : null}
      <main className="desk-main">
        <PageSwitch />
      </main>
    </div>
  );
}
