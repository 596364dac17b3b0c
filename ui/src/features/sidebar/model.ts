// The chat list's model: which row goes in which section, a row's trailing
// text, selection ranges, the pinned order sent after a reorder, and the name
// of an exported chat. No React here.
import type { ChatRef, Folder, Thread } from "../../api";
import { shortDay } from "../../lib/time";

export interface ChatRow {
  // The id the row is known by in the pinned order and the selection.
  key: string;
  ref: ChatRef;
  title: string;
  lastAt: number;
  needs: number;
  busy: boolean;
  unread: boolean;
  expiresAt: number | null;
  channelMark: string | null;
  // A folder's thread listed outside its folder shows the folder's name.
  folderName: string | null;
  pinOrder: number | null;
  // Only chats of their own can be selected.
  selectable: boolean;
}

export interface FolderRow {
  folder: Folder;
  threads: ChatRow[];
}

export interface Sections {
  waiting: ChatRow[];
  pinned: ChatRow[];
  folders: FolderRow[];
  loose: ChatRow[];
  // Ids of every pinned item (folders and chats), in the server's order.
  pinnedIds: string[];
}

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const channelOf = (t: Thread): Record<string, unknown> | null =>
  t.channel && typeof t.channel === "object" ? (t.channel as Record<string, unknown>) : null;
const byLast = (a: { lastAt: number }, b: { lastAt: number }) => b.lastAt - a.lastAt;
const byPinOrder = (a: { pinOrder: number | null }, b: { pinOrder: number | null }) =>
  (a.pinOrder ?? Number.POSITIVE_INFINITY) - (b.pinOrder ?? Number.POSITIVE_INFINITY);

function threadRow(t: Thread, folder: Folder | undefined): ChatRow {
  const inFolder = folder?.kind === "project";
  const own = !inFolder && t.primary === true;
  const channel = channelOf(t);
  // A chat of its own is pinned, marked and named through its folder item.
  const pinned = own ? folder?.pinned === true : t.pinned === true;
  const title = (t.primary && folder ? folder.name : t.title) || folder?.name || "新对话";
  return {
    key: own ? t.projectId : t.id,
    ref: {
      projectId: t.projectId,
      thread: t.id,
      primary: t.primary === true,
      title,
      pinned,
      folder: inFolder ? t.projectId : null,
      unread: num(t.unread) > 0,
      channel: channel !== null,
    },
    title,
    lastAt: num(t.lastAt),
    needs: num(t.needs),
    busy: t.busy === true,
    unread: num(t.unread) > 0,
    expiresAt: typeof t.expiresAt === "number" ? t.expiresAt : null,
    channelMark: channel ? String(channel.name ?? channel.kind ?? "") : null,
    folderName: null,
    pinOrder: own ? (folder?.pinOrder ?? null) : typeof t.pinOrder === "number" ? t.pinOrder : null,
    selectable: own && channel === null,
  };
}

// What the chat menu acts on for an open chat (the chat header's): the folder
// item and, unless it is the folder's own chat, its thread.
export function chatRefOf(folder: Folder, thread: Thread | null): ChatRef {
  const t = thread ?? { id: "", projectId: folder.id, primary: true, title: folder.name };
  const ref = threadRow(t, folder).ref;
  return { ...ref, thread: t.id || null };
}

// Sorts the user's folders and chats into the list's sections. Organisation
// items and the assistant's desk chat are left out.
export function buildSections(folders: readonly Folder[], threads: readonly Thread[], desk: string | null): Sections {
  const mine = folders.filter((f) => !f.orgId && f.id !== desk);
  const byId = new Map(mine.map((f) => [f.id, f]));
  const rows = threads
    .filter((t) => !t.orgId && t.projectId !== desk && byId.has(t.projectId))
    .map((t) => threadRow(t, byId.get(t.projectId)));
  // A chat of its own without its main thread in the recent list is still listed.
  const ownShown = new Set(rows.filter((r) => r.key === r.ref.projectId).map((r) => r.key));
  for (const f of mine) {
    if (f.kind === "project" || ownShown.has(f.id)) continue;
    rows.push(
      threadRow({ id: "", projectId: f.id, primary: true, title: f.name, lastAt: f.lastAt, needs: f.needs }, f),
    );
  }
  for (const r of rows) if (!r.ref.thread) r.ref.thread = null;

  const waiting = rows.filter((r) => r.needs > 0).sort((a, b) => b.needs - a.needs || byLast(a, b));
  // Listed outside its folder, a pinned thread names the folder (its row inside the folder does not).
  const pinned = rows
    .filter((r) => r.ref.pinned && !r.ref.channel && !isLine(byId.get(r.ref.projectId), r))
    .map((r) => (r.ref.folder ? { ...r, folderName: byId.get(r.ref.folder)?.name ?? null } : r))
    .sort(byPinOrder);

  const folderList = mine.filter((f) => f.kind === "project");
  const pinnedFolders = folderList.filter((f) => f.pinned);
  const others = folderList.filter((f) => !f.pinned).sort((a, b) => num(b.lastAt) - num(a.lastAt));
  const folderRows = [...pinnedFolders, ...others].map((folder) => ({
    folder,
    threads: rows
      .filter((r) => r.ref.folder === folder.id)
      .sort((a, b) => Number(b.ref.primary) - Number(a.ref.primary) || byLast(a, b)),
  }));
  const loose = rows.filter((r) => !r.ref.folder && !r.ref.pinned && !r.ref.channel).sort(byLast);

  const pinnedIds = [
    ...pinnedFolders.map((f) => ({ key: f.id, pinOrder: typeof f.pinOrder === "number" ? f.pinOrder : null })),
    ...pinned,
  ]
    .sort(byPinOrder)
    .map((x) => x.key);
  return { waiting, pinned, folders: folderRows, loose, pinnedIds };
}

// A chat of its own marked as a line (a conversation with another person) stays out of 置顶.
function isLine(folder: Folder | undefined, row: ChatRow): boolean {
  return row.key === row.ref.projectId && folder?.line !== undefined && folder.line !== null && folder.line !== false;
}

const DAY = 86_400;

// "<n> 天后清掉" for 1 to 3 days left, "今天清掉" at 0 or less, else null.
export function retentionNote(expiresAt: number | null, now: number): string | null {
  if (expiresAt === null) return null;
  const days = Math.ceil((expiresAt - now) / DAY);
  if (days <= 0) return "今天清掉";
  return days <= 3 ? `${days} 天后清掉` : null;
}

// The text at the end of a chat row, with its tooltip.
export function trailingText(row: ChatRow, now: number): { text: string; title?: string } {
  if (row.needs > 0) return { text: String(row.needs), title: `等你 ${row.needs}` };
  if (row.folderName) return { text: row.folderName };
  const note = retentionNote(row.expiresAt, now);
  if (note) return { text: note };
  return { text: shortDay(row.lastAt || null, now) };
}

export interface Selection {
  ids: readonly string[];
  anchor: string | null;
}

export const NO_SELECTION: Selection = { ids: [], anchor: null };

// A click with Ctrl toggles the row; with Shift it selects the rows from the
// anchor to the row (added to the selection when Ctrl is held too). Without an
// anchor a Shift-click selects only that row.
export function clickSelection(
  order: readonly string[],
  current: Selection,
  key: string,
  mods: { ctrl: boolean; shift: boolean },
): Selection {
  if (mods.shift) {
    const from = current.anchor === null ? -1 : order.indexOf(current.anchor);
    const to = order.indexOf(key);
    if (from < 0 || to < 0) return { ids: [key], anchor: key };
    const range = order.slice(Math.min(from, to), Math.max(from, to) + 1);
    const ids = mods.ctrl ? [...current.ids, ...range.filter((id) => !current.ids.includes(id))] : range;
    return { ids, anchor: current.anchor };
  }
  const ids = current.ids.includes(key) ? current.ids.filter((id) => id !== key) : [...current.ids, key];
  return { ids, anchor: key };
}

// Every pinned id in its new order after the visible pinned rows were
// rearranged: the rows take the places the visible ones held among all.
export function reorderedPins(all: readonly string[], visibleAfter: readonly string[]): string[] {
  const shown = new Set(visibleAfter);
  const queue = [...visibleAfter];
  const out = all.map((id) => (shown.has(id) ? queue.shift()! : id));
  return [...out, ...queue];
}

// The visible pinned keys after `key` moved to the place of `target`.
export function movedPin(visible: readonly string[], key: string, target: string): string[] {
  const from = visible.indexOf(key);
  const to = visible.indexOf(target);
  if (from < 0 || to < 0 || from === to) return [...visible];
  const list = visible.filter((k) => k !== key);
  list.splice(to, 0, key);
  return list;
}

const EXPORT_NAME_MAX = 120;

// The file name of a chat saved as Markdown: characters no file system takes
// become "_", leading dots go, and the name is kept to 120 characters.
export function exportFileName(title: string): string {
  // eslint-disable-next-line no-control-regex -- control characters are exactly what is replaced
  const safe = title.replace(/[\\/:*?"<>|\u0000-\u001f\u007f]/g, "_").replace(/^\.+/, "");
  const base =
    Array.from(safe.trim())
      .slice(0, EXPORT_NAME_MAX - 3)
      .join("") || "对话";
  return `${base}.md`;
}
