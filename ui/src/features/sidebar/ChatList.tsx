// The sidebar's content: its head (history, search), the entries 新对话,
// 项目 and 定时计划, and the chat list with the waiting filter, pins, folders
// and loose chats; selection, menus and drag and drop.
import {
  useEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from "react";
import { useQuery } from "@tanstack/react-query";
import {
  foldersQuery,
  LISTS,
  queryClient,
  recentChatsQuery,
  schedulesQuery,
  type ChatRef,
  type Folder,
  type Json,
} from "../../api";
import { Icon, IconButton, Menu, SkeletonRows, useEscape, type Rect } from "../../kit";
import { nowSeconds } from "../../lib/time";
import { deskProjectId } from "../../api/assistant";
import { nav, useCanGo, useNav } from "../../nav";
import { NewFolderDialog, archiveFolderWithUndo } from "../../widgets/folders/NewFolder";
import { FolderSettingsDialog } from "../../widgets/folders/Settings";
import { openFolder, openFolderSettings, newThreadIn, useFolderSettingsTarget } from "../../widgets/folders/open";
import { archiveSelection, isOpen, moveThread, openChat, savePinOrder } from "./actions";
import { useChatMenuEntries } from "./menu";
import {
  buildSections,
  clickSelection,
  movedPin,
  NO_SELECTION,
  reorderedPins,
  trailingText,
  type ChatRow,
  type FolderRow,
  type Selection,
} from "./model";
import { SearchPanel } from "./Search";
import "./sidebar.css";
import { emit, on } from "../../lib/events";

export const CHAT_TYPE = "application/x-tovix-chat";
const OPEN_KEY = "tovix.foldersOpen";

function readOpen(): string[] {
  try {
    const v = JSON.parse(localStorage.getItem(OPEN_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((x) => typeof x === "string") : [];
  } catch {
    return [];
  }
}

function useOpenFolders(): [string[], (id: string, open: boolean) => void] {
  const [open, setOpen] = useState(readOpen);
  const folder = useNav((s) => s.projectId);
  const change = (id: string, on: boolean) =>
    setOpen((list) => {
      const next = on ? [...list.filter((x) => x !== id), id] : list.filter((x) => x !== id);
      localStorage.setItem(OPEN_KEY, JSON.stringify(next));
      return next;
    });
  useEffect(() => {
    if (folder && !readOpen().includes(folder)) change(folder, true);
  }, [folder]);
  return [open, change];
}

// Folders and loose chats keep the order they had when the pointer came over
// the list (newcomers first) until it leaves.
function useFrozenOrder<T>(items: readonly T[], key: (t: T) => string, frozen: string[] | null): T[] {
  if (!frozen) return [...items];
  const at = new Map(frozen.map((k, i) => [k, i]));
  const fresh = items.filter((t) => !at.has(key(t)));
  const kept = items.filter((t) => at.has(key(t))).sort((a, b) => at.get(key(a))! - at.get(key(b))!);
  return [...fresh, ...kept];
}

export function ChatList() {
  const folders = useQuery(foldersQuery());
  const threads = useQuery(recentChatsQuery());
  const schedules = useQuery(schedulesQuery());
  const [searching, setSearching] = useState(false);
  const [onlyWaiting, setOnlyWaiting] = useState(false);
  const [selection, setSelection] = useState<Selection>(NO_SELECTION);
  const [pending, setPending] = useState<string[] | null>(null);
  const [newFolder, setNewFolder] = useState(false);
  const [frozen, setFrozen] = useState<{ folders: string[]; loose: string[] } | null>(null);
  const [openFolders, setFolderOpen] = useOpenFolders();
  const settingsFor = useFolderSettingsTarget();
  const canGo = useCanGo();
  const now = nowSeconds();

  useEffect(() => {
    return on("search", () => setSearching(true));
  }, []);
  useEscape(() => setSelection(NO_SELECTION), selection.ids.length > 0);

  const sections = useMemo(
    () => buildSections(folders.data ?? [], threads.data ?? [], deskProjectId()),
    [folders.data, threads.data],
  );
  const pinned = pending
    ? pending.map((k) => sections.pinned.find((r) => r.key === k)).filter((r): r is ChatRow => r !== undefined)
    : sections.pinned;
  const folderRows = useFrozenOrder(sections.folders, (f) => f.folder.id, frozen?.folders ?? null);
  const loose = useFrozenOrder(sections.loose, (r) => r.key, frozen?.loose ?? null);
  const selectable = [...pinned, ...loose].filter((r) => r.selectable).map((r) => r.key);
  const folderCount = (folders.data ?? []).filter((f) => f.kind === "project" && !f.orgId).length;
  const running = Array.isArray((schedules.data as Json | undefined)?.items)
    ? ((schedules.data as Json).items as Json[]).filter((s) => s.enabled === true).length
    : 0;

  const reorder = async (keys: string[]) => {
    const ids = reorderedPins(sections.pinnedIds, keys);
    setPending(keys);
    // The order sent stays on show until the lists have been read again.
    if (await savePinOrder(ids))
      await Promise.all(LISTS.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
    setPending(null);
  };
  const shift = (row: ChatRow, dir: -1 | 1) => {
    const keys = pinned.map((r) => r.key);
    const i = keys.indexOf(row.key);
    const j = i + dir;
    if (i < 0 || j < 0 || j >= keys.length) return;
    void reorder(movedPin(keys, row.key, keys[j]));
  };

  const onRowClick = (row: ChatRow, e: ReactMouseEvent) => {
    const ctrl = e.ctrlKey || e.metaKey;
    if ((ctrl || e.shiftKey) && row.selectable) {
      setSelection((s) => clickSelection(selectable, s, row.key, { ctrl, shift: e.shiftKey }));
      return;
    }
    setSelection(NO_SELECTION);
    openChat(row.ref);
  };

  const rowProps = {
    now,
    selection,
    onClick: onRowClick,
    pinnedKeys: pinned.map((r) => r.key),
    onShift: shift,
    onPinDrop: (key: string, target: string) =>
      void reorder(
        movedPin(
          pinned.map((r) => r.key),
          key,
          target,
        ),
      ),
  };
  const loading = (folders.isPending || threads.isPending) && !folders.data;
  const nothing =
    !loading && sections.pinned.length === 0 && sections.folders.length === 0 && sections.loose.length === 0;

  return (
    <div className="side-wrap">
      <div className="side-head">
        <IconButton icon="chevron.left" label="后退" title="后退 Alt+←" disabled={!canGo.back} onClick={nav.back} />
        <IconButton
          icon="chevron.right"
          label="前进"
          title="前进 Alt+→"
          disabled={!canGo.forward}
          onClick={nav.forward}
        />
        <span className="side-head-gap" />
        <IconButton icon="magnifyingglass" label="搜索" title="搜索 Ctrl+K" onClick={() => setSearching(true)} />
      </div>
      {searching ? (
        <SearchPanel threads={threads.data ?? []} folders={folders.data ?? []} onClose={() => setSearching(false)} />
      ) : (
        <>
          <div className="side-entries">
            <button type="button" className="side-entry ring" onClick={() => nav.newChat()}>
              <Icon name="square.and.pencil" />
              <span className="side-entry-name">新对话</span>
              <span className="side-entry-end c-subtle">Ctrl N</span>
            </button>
            <div className="side-entry-line">
              <button type="button" className="side-entry ring" onClick={() => nav.rail("projects")}>
                <Icon name="folder" />
                <span className="side-entry-name">项目</span>
                <span className="side-entry-end c-subtle">{folderCount}</span>
              </button>
              <IconButton icon="plus" label="新建项目" onClick={() => setNewFolder(true)} />
            </div>
            <button type="button" className="side-entry ring" onClick={() => nav.rail("schedules")}>
              <Icon name="clock" />
              <span className="side-entry-name">定时计划</span>
              {running > 0 && <span className="side-entry-end c-subtle">{running} 个在跑</span>}
            </button>
          </div>
          {selection.ids.length > 0 && (
            <div className="side-select" role="toolbar" aria-label={`选中了 ${selection.ids.length} 条对话`}>
              <span>选了 {selection.ids.length} 条</span>
              <button
                type="button"
                className="btn small ring"
                onClick={() => {
                  const ids = selection.ids;
                  setSelection(NO_SELECTION);
                  void archiveSelection(ids);
                }}
              >
                归档 {selection.ids.length} 条
              </button>
              <button
                type="button"
                className="btn small ring"
                title="取消 Esc"
                onClick={() => setSelection(NO_SELECTION)}
              >
                取消
              </button>
            </div>
          )}
          <div
            className="side-list"
            onPointerEnter={() =>
              setFrozen({ folders: sections.folders.map((f) => f.folder.id), loose: sections.loose.map((r) => r.key) })
            }
            onPointerLeave={() => setFrozen(null)}
          >
            {sections.waiting.length > 0 && (
              <button
                type="button"
                className={onlyWaiting ? "side-filter ring on" : "side-filter ring"}
                aria-pressed={onlyWaiting}
                aria-label={`只看等我的，${sections.waiting.length} 条`}
                onClick={() => setOnlyWaiting((v) => !v)}
              >
                只看等我的 <span className="side-count">{sections.waiting.length}</span>
              </button>
            )}
            {onlyWaiting && sections.waiting.length > 0 ? (
              <RowGroup label="等我的" rows={sections.waiting} {...rowProps} />
            ) : onlyWaiting ? (
              <p className="side-empty c-muted">没有等你的了。</p>
            ) : (
              <>
                {pinned.length > 0 && (
                  <>
                    <div className="side-label c-subtle">置顶</div>
                    <RowGroup label="置顶" rows={pinned} pinnedGroup {...rowProps} />
                    <div className="side-hairline" />
                  </>
                )}
                {folderRows.map((f) => (
                  <FolderItem
                    key={f.folder.id}
                    row={f}
                    open={openFolders.includes(f.folder.id)}
                    onToggle={(on) => {
                      setFolderOpen(f.folder.id, on);
                      if (on) void openFolder(f.folder.id);
                    }}
                    rowProps={rowProps}
                  />
                ))}
                {loading && <SkeletonRows count={4} />}
                <LooseArea rows={loose} rowProps={rowProps} />
                {nothing && <p className="side-empty c-muted">还没有对话。点上面的「新对话」说一句。</p>}
              </>
            )}
          </div>
        </>
      )}
      {newFolder && (
        <NewFolderDialog
          onClose={() => setNewFolder(false)}
          onDone={(id) => {
            setNewFolder(false);
            setFolderOpen(id, true);
            nav.chat(id);
            focusComposer();
          }}
        />
      )}
      {settingsFor && (
        <FolderSettingsDialog
          key={settingsFor.id}
          id={settingsFor.id}
          deleting={settingsFor.deleting}
          onClose={() => openFolderSettings(null)}
        />
      )}
    </div>
  );
}

// The new folder's composer takes the focus once it is there (tried every 100 ms for 3 s).
function focusComposer(): void {
  let tries = 0;
  const timer = setInterval(() => {
    const box = document.querySelector<HTMLTextAreaElement>(".composer-box");
    tries += 1;
    if (box && !box.disabled) {
      box.focus();
      clearInterval(timer);
    } else if (tries >= 30) clearInterval(timer);
  }, 100);
}

interface RowProps {
  now: number;
  selection: Selection;
  onClick: (row: ChatRow, e: ReactMouseEvent) => void;
  pinnedKeys: string[];
  onShift: (row: ChatRow, dir: -1 | 1) => void;
  onPinDrop: (key: string, target: string) => void;
}

function RowGroup({
  rows,
  label,
  pinnedGroup,
  ...p
}: RowProps & { rows: ChatRow[]; label: string; pinnedGroup?: boolean }) {
  return (
    <div role="list" aria-label={label}>
      {rows.map((r) => (
        <ChatRowItem key={r.key} row={r} pinnedGroup={pinnedGroup} {...p} />
      ))}
    </div>
  );
}

const draggedChat = (e: DragEvent): { thread: string; folder: string | null } | null => {
  try {
    return JSON.parse(e.dataTransfer.getData(CHAT_TYPE));
  } catch {
    return null;
  }
};
const carriesChat = (e: DragEvent) => Array.from(e.dataTransfer.types).includes(CHAT_TYPE);
const PIN_TYPE = "application/x-tovix-pin";

function ChatRowItem({
  row,
  now,
  selection,
  onClick,
  pinnedKeys,
  onShift,
  onPinDrop,
  pinnedGroup,
}: RowProps & { row: ChatRow; pinnedGroup?: boolean }) {
  const folder = useNav((s) => s.projectId);
  const chat = useNav((s) => s.chatId);
  const page = useNav((s) => s.page);
  const [menuAt, setMenuAt] = useState<Element | Rect | null>(null);
  const more = useRef<HTMLButtonElement>(null);
  const i = pinnedKeys.indexOf(row.key);
  const ref = pinnedGroup && i >= 0 ? { ...row.ref, shift: { up: i > 0, down: i < pinnedKeys.length - 1 } } : row.ref;
  const menu = useChatMenuEntries(ref, (dir) => onShift(row, dir));
  const current =
    page === "chat" && folder !== null && isOpen(row.ref) && (folder === row.ref.projectId || chat !== null);
  const selected = selection.ids.includes(row.key);
  const trail = trailingText(row, now);
  // A thread that is not a channel and not a chat's primary can be moved by dragging.
  const movable = !row.ref.channel && !row.ref.primary && row.ref.thread !== null;
  const canDrag = movable || pinnedGroup;
  return (
    <div
      role="listitem"
      className={["chat-row", current && "current", selected && "selected"].filter(Boolean).join(" ")}
      aria-selected={selected || undefined}
      draggable={canDrag}
      onDragStart={(e) => {
        if (pinnedGroup) e.dataTransfer.setData(PIN_TYPE, row.key);
        if (movable)
          e.dataTransfer.setData(CHAT_TYPE, JSON.stringify({ thread: row.ref.thread, folder: row.ref.folder }));
        e.dataTransfer.effectAllowed = "move";
      }}
      onDragOver={(e) => {
        const types = Array.from(e.dataTransfer.types);
        if (types.includes("Files")) {
          e.preventDefault();
          e.dataTransfer.dropEffect = "copy";
        } else if (pinnedGroup && types.includes(PIN_TYPE)) e.preventDefault();
      }}
      onDrop={(e) => {
        if (Array.from(e.dataTransfer.types).includes("Files")) {
          e.preventDefault();
          attachTo(row.ref, droppedFiles(e.dataTransfer));
          return;
        }
        const key = e.dataTransfer.getData(PIN_TYPE);
        if (pinnedGroup && key) {
          e.preventDefault();
          e.stopPropagation();
          onPinDrop(key, row.key);
        }
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenuAt({ left: e.clientX, top: e.clientY, right: e.clientX, bottom: e.clientY });
      }}
    >
      <button
        type="button"
        className="chat-row-main ring"
        aria-current={current ? "page" : undefined}
        onClick={(e) => onClick(row, e)}
      >
        <Lead row={row} />
        <span className="chat-row-title one-line">{row.title}</span>
        <span className="chat-row-end c-subtle" title={trail.title}>
          {trail.text}
        </span>
      </button>
      <IconButton
        ref={more}
        className="chat-row-more"
        icon="ellipsis"
        label={`${row.title}，更多`}
        aria-haspopup="menu"
        aria-expanded={menuAt !== null}
        onClick={() => setMenuAt(more.current)}
      />
      {menuAt && <Menu anchor={menuAt} label={row.title} items={menu.entries} onClose={() => setMenuAt(null)} />}
      {menu.layer}
    </div>
  );
}

interface Dropped {
  files: File[];
  folders: File[];
}

function droppedFiles(dt: DataTransfer): Dropped {
  const items = Array.from(dt.items).map((i) => ({ file: i.getAsFile(), dir: !!i.webkitGetAsEntry?.()?.isDirectory }));
  const files = items.flatMap((i) => (i.file ? [i.file] : []));
  return {
    files: files.length ? files : Array.from(dt.files),
    folders: items.flatMap((i) => (i.file && i.dir ? [i.file] : [])),
  };
}

// Files dropped on a row go to that chat's composer: at once when it is open,
// else once the chat has opened and its composer is ready (tried every 100 ms for 3 s).
function attachTo(ref: ChatRef, dropped: Dropped): void {
  const attach = () => emit("attach", dropped);
  if (isOpen(ref)) {
    attach();
    return;
  }
  openChat(ref);
  let tries = 0;
  const timer = setInterval(() => {
    tries += 1;
    const box = document.querySelector<HTMLTextAreaElement>(".composer-box");
    if (isOpen(ref) && box && !box.disabled) {
      clearInterval(timer);
      attach();
    } else if (tries >= 30 || !isOpen(ref)) clearInterval(timer);
  }, 100);
}

function Lead({ row }: { row: ChatRow }) {
  if (row.channelMark) return <span className="chat-lead channel">{Array.from(row.channelMark)[0] ?? "#"}</span>;
  if (row.busy) return <span className="chat-lead dot busy" />;
  if (row.unread) return <span className="chat-lead dot unread" title="还没看" />;
  return <span className="chat-lead dot" />;
}

function FolderItem({
  row,
  open,
  onToggle,
  rowProps,
}: {
  row: FolderRow;
  open: boolean;
  onToggle: (open: boolean) => void;
  rowProps: RowProps;
}) {
  const f = row.folder;
  const [menuAt, setMenuAt] = useState<Element | Rect | null>(null);
  const drop = useChatDrop(f.id, f.name);
  const more = useRef<HTMLButtonElement>(null);
  const trailing = folderTrailing(f);
  return (
    <div className="folder-item">
      <div
        className={drop.over ? "folder-row drop" : "folder-row"}
        {...drop.handlers}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenuAt({ left: e.clientX, top: e.clientY, right: e.clientX, bottom: e.clientY });
        }}
      >
        <button type="button" className="folder-main ring" aria-expanded={open} onClick={() => onToggle(!open)}>
          <Icon name={open ? "chevron.down" : "chevron.right"} size={12} />
          <Icon name={open ? "folder.open" : "folder"} />
          <span className="chat-row-title one-line">{f.name}</span>
          <span className="chat-row-end c-subtle">{trailing}</span>
        </button>
        <IconButton
          ref={more}
          className="chat-row-more"
          icon="ellipsis"
          label={`${f.name}，更多`}
          aria-haspopup="menu"
          aria-expanded={menuAt !== null}
          onClick={() => setMenuAt(more.current)}
        />
        {menuAt && (
          <Menu
            anchor={menuAt}
            label={f.name}
            onClose={() => setMenuAt(null)}
            items={[
              { label: "在这个文件夹里新开一条", onClick: () => newThreadIn(f.id) },
              { label: "设置…", onClick: () => openFolderSettings(f.id) },
              "-",
              { label: "归档", onClick: () => void archiveFolderWithUndo(f) },
              { label: "删除…", danger: true, onClick: () => openFolderSettings(f.id, "delete") },
            ]}
          />
        )}
      </div>
      {open && (
        <div role="list" aria-label={f.name} className="folder-threads">
          {row.threads.map((r) => (
            <ChatRowItem key={r.key} row={r} {...rowProps} />
          ))}
        </div>
      )}
    </div>
  );
}

function folderTrailing(f: Folder): ReactNode {
  if ((f.needs ?? 0) > 0) return String(f.needs);
  if (f.busy) return <span className="side-spin" aria-label="在忙" />;
  if (f.localDevice) return `在${f.localDeviceName || "设备"}上`;
  return String(f.chats ?? "");
}

function LooseArea({ rows, rowProps }: { rows: ChatRow[]; rowProps: RowProps }) {
  const drop = useChatDrop(null);
  return (
    <div className={drop.over ? "loose-area drop" : "loose-area"} {...drop.handlers}>
      <RowGroup label="对话" rows={rows} {...rowProps} />
    </div>
  );
}

// A place a dragged thread can be dropped on: a folder, or (null) out of folders.
function useChatDrop(target: string | null, name?: string) {
  const [over, setOver] = useState(false);
  const handlers = {
    onDragOver: (e: DragEvent) => {
      if (!carriesChat(e)) return;
      e.preventDefault();
      setOver(true);
    },
    onDragLeave: () => setOver(false),
    onDrop: (e: DragEvent) => {
      setOver(false);
      const d = draggedChat(e);
      if (!d || d.folder === target) return;
      e.preventDefault();
      const ref = { projectId: d.folder ?? "", thread: d.thread, primary: false, title: "", pinned: false };
      void moveThread({ ...ref, folder: d.folder, unread: false, channel: false }, target, name);
    },
  };
  return { over, handlers };
}
