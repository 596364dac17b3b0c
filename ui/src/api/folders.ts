// Folders ("projects") and chats ("threads").
import { queryOptions, type QueryKey } from "@tanstack/react-query";
import { postJson, request, requestJson, sendJson } from "./http";
import { getItems, getJson, seg, withQuery, type Json } from "./paths";
import { mutation, pollInterval } from "./query";

export interface Folder {
  id: string;
  name: string;
  kind: string;
  brief?: string;
  pinned?: boolean;
  pinOrder?: number;
  localDevice?: string | null;
  localDeviceName?: string | null;
  orgId?: string | null;
  needs?: number;
  busy?: boolean;
  unread?: number;
  lastAt?: number;
  chats?: number;
  sources?: Json[];
  [key: string]: unknown;
}

export interface Thread {
  id: string;
  projectId: string;
  projectKind?: string;
  projectName?: string;
  title?: string;
  primary?: boolean;
  pinned?: boolean;
  busy?: boolean;
  lastAt?: number;
  [key: string]: unknown;
}

// A chat or thread as the chat list, its menu and the chat header act on it.
export interface ChatRef {
  projectId: string;
  thread: string | null;
  primary: boolean;
  title: string;
  pinned: boolean;
  // The folder's id when the thread is in one.
  folder: string | null;
  unread: boolean;
  channel: boolean;
  shift?: { up: boolean; down: boolean };
}

// The folder list; a search text switches the key and stops polling.
export const foldersQuery = (q = "") =>
  q
    ? queryOptions({
        queryKey: ["projects", "search", q],
        queryFn: getItems<Folder>(withQuery("/space/projects", { q })),
        refetchInterval: false,
      })
    : queryOptions({
        queryKey: ["projects"],
        queryFn: getItems<Folder>("/space/projects"),
        refetchInterval: pollInterval(3000, 15_000),
      });

export const archivedFoldersQuery = () =>
  queryOptions({ queryKey: ["projects", "archived"], queryFn: getItems<Folder>("/space/projects?archived=true") });

export const deletedFoldersQuery = () =>
  queryOptions({ queryKey: ["projects", "deleted"], queryFn: getItems<Folder>("/space/projects?deleted=true") });

export const folderQuery = (id: string) =>
  queryOptions({
    queryKey: ["project", id],
    queryFn: getJson<Folder>(`/space/projects/${seg(id)}`),
    refetchInterval: pollInterval(5000, 15_000),
    retry: false,
  });

export const folderChatsQuery = (id: string) =>
  queryOptions({
    queryKey: ["threads", id],
    queryFn: getItems<Thread>(`/space/projects/${seg(id)}/threads`),
    refetchInterval: pollInterval(5000, 15_000),
  });

export const recentChatsQuery = () =>
  queryOptions({
    queryKey: ["recent-threads"],
    queryFn: getItems<Thread>("/space/threads"),
    refetchInterval: pollInterval(5000, 15_000),
  });

export const searchQuery = (q: string) =>
  queryOptions({
    queryKey: ["search", q],
    queryFn: getItems<Json>(withQuery("/space/search", { q })),
    enabled: q !== "",
  });

export const staleChats = (days: number) => requestJson<Json>(withQuery("/space/chats/stale", { days }));

export const todoQuery = () =>
  queryOptions({
    queryKey: ["todo"],
    queryFn: getJson<Json>("/space/todo"),
    refetchInterval: pollInterval(5000, 15_000),
  });

// Counts of the todo list: the `counts` member when given, else the lists' lengths.
export function waitingCount(todo: Json | undefined): number {
  const counts = (todo?.counts ?? {}) as Json;
  if (typeof counts.waiting === "number") return counts.waiting;
  return Array.isArray(todo?.waiting) ? todo.waiting.length : 0;
}

export function runningCount(todo: Json | undefined): number {
  const counts = (todo?.counts ?? {}) as Json;
  if (typeof counts.running === "number") return counts.running;
  return Array.isArray(todo?.running) ? todo.running.length : 0;
}

export const awayQuery = (since: number) =>
  queryOptions({
    queryKey: ["away", since],
    queryFn: getJson<Json>(withQuery("/space/away", { since: Math.floor(since) })),
    refetchInterval: 15_000,
    retry: false,
  });

export const LISTS: QueryKey[] = [["projects"], ["recent-threads"]];
export const CHAT_LISTS: QueryKey[] = [["threads"], ["recent-threads"], ["projects"]];
const MOVED: QueryKey[] = [["recent-threads"], ["threads"], ["projects"], ["chat"]];

export const createFolder = mutation(
  (fields: Json) => requestJson<{ id: string }>("/space/projects", postJson({ ...fields, kind: "project" })),
  LISTS,
);

export const CHAT_NAME_MAX = 40;
export const NEW_CHAT_NAME = "新对话";

// A chat folder's name: the first non-empty trimmed line, cut to 40 characters.
export function chatFolderName(text: string): string {
  const line = text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .find((l) => l !== "");
  return line ? Array.from(line).slice(0, CHAT_NAME_MAX).join("") : NEW_CHAT_NAME;
}

export const createChatFolder = mutation(
  (text: string) =>
    requestJson<{ id: string }>("/space/projects", postJson({ name: chatFolderName(text), kind: "chat" })),
  LISTS,
);

export const changeFolder = mutation(
  ({ id, ...fields }: { id: string } & Json) =>
    requestJson<Folder>(`/space/projects/${seg(id)}`, sendJson("PATCH", fields)),
  // The open folder's own record too: its header shows the new name at once.
  [...LISTS, ["project"]],
);

const folderAction = (action: "archive" | "unarchive" | "trash") =>
  mutation((id: string) => requestJson(`/space/projects/${seg(id)}/${action}`, { method: "POST" }), LISTS);
export const archiveFolder = folderAction("archive");
export const unarchiveFolder = folderAction("unarchive");
export const trashFolder = folderAction("trash");

// `confirm`: the folder's name as the user typed it. The write pages use is
// `deleteFolder` of the local chat sync, which also drops the transcripts of
// a folder kept on this computer.
export function deleteFolderRequest(id: string, confirm: string): Promise<unknown> {
  return request(withQuery(`/space/projects/${seg(id)}`, { confirm }), { method: "DELETE" });
}

export const newChatInFolder = mutation(
  ({ id, text }: { id: string; text: string }) =>
    requestJson<{ id: string }>(`/space/projects/${seg(id)}/threads`, postJson({ text })),
  CHAT_LISTS,
);

export const newChat = mutation((fields: Json) => requestJson<{ id: string }>("/space/chats", postJson(fields)), LISTS);

// A new chat with the assistant.
export const newAssistantChat = mutation(
  (text: string) => requestJson<{ id: string }>("/space/chats", postJson({ text, with: "tovix_new" })),
  LISTS,
);

export const changeChat = mutation(
  ({ id, ...fields }: { id: string } & Json) => requestJson(`/space/threads/${seg(id)}`, sendJson("PATCH", fields)),
  CHAT_LISTS,
);

export const moveChat = mutation(
  ({ id, folder }: { id: string; folder: string | null }) =>
    requestJson(`/space/threads/${seg(id)}/move`, postJson({ folder })),
  MOVED,
);

export const fileChat = mutation(
  ({ id, right }: { id: string; right: boolean }) =>
    requestJson(`/space/threads/${seg(id)}/filed`, postJson({ right })),
  MOVED,
);

export const pinOrder = mutation(
  (ids: string[]) => requestJson("/space/pinned/order", postJson({ ids })),
  [["projects"], ["recent-threads"], ["threads"]],
);
