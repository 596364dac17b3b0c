// Local chat sync: folders kept on this computer hold their transcripts in
// the program's local store; the cloud holds only what a running turn needs.
// Transcripts move between the two through the cloud's outbox and its
// acknowledgement.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { command, inApp } from "../../bridge/native";
import { ApiError, isApiError } from "../errors";
import { postJson, requestJson, sessionGeneration } from "../http";
import { queryClient, refresh } from "../query";
import { scoped, seg, withQuery, type Json } from "../paths";
import {
  archivedFoldersQuery,
  CHAT_LISTS,
  deleteFolderRequest,
  folderChatsQuery,
  folderQuery,
  foldersQuery,
  LISTS,
  type Folder,
  type Thread,
} from "../folders";
import { handsQuery } from "../devices";
import type { ChatView } from "../chat";
import { dropRows, lastRows, LocalChatError, loadRows, saveRows, searchRows, type LocalRow } from "./store";

export const TEXT_NO_CHAT = "没有这条对话";
export const TEXT_NOT_HERE = "这台电脑上没有这条对话的记录（重装过、换过电脑？），在这个文件夹里新开一条对话接着聊";

// ---- this computer ----

// This computer's device id as the program knows it; empty in a browser or before it is known.
export async function handDevice(): Promise<string> {
  const id = await command("hand_device", {}, "");
  return typeof id === "string" ? id : "";
}

export const thisDeviceQuery = () =>
  queryOptions({
    queryKey: ["this-device"],
    queryFn: handDevice,
    staleTime: Number.POSITIVE_INFINITY,
    // Asked again every 5 s inside the program until it is known.
    refetchInterval: (q) => (inApp && !q.state.data ? 5000 : false),
  });

export function knownDevice(id: string | undefined, hands: { items?: { id: string }[] } | undefined): string {
  return id && hands?.items?.some((d) => d.id === id) ? id : "";
}

// This computer's device id for pages: empty until it is known and listed.
export function useThisDevice(): string {
  const id = useQuery(thisDeviceQuery()).data;
  const hands = useQuery({ ...handsQuery(), enabled: !!id }).data;
  return knownDevice(id, hands);
}

// This computer's device id, when the space lists it among its devices.
export async function thisDevice(): Promise<string> {
  const id = await queryClient.ensureQueryData(thisDeviceQuery()).catch(() => "");
  if (!id) return "";
  const hands = await queryClient.ensureQueryData(handsQuery()).catch(() => undefined);
  return knownDevice(id, hands);
}

// ---- where a chat lives ----

export type LocalChat = null | "elsewhere" | { key: string; busy: boolean };

async function findFolder(id: string): Promise<Folder | null> {
  const listed = queryClient.getQueryData<Folder[]>(["projects"])?.find((f) => f.id === id);
  if (listed) return listed;
  const cached = queryClient.getQueryData<Folder>(["project", id]);
  if (cached) return cached;
  return queryClient.fetchQuery(folderQuery(id)).catch(() => null);
}

const cachedChat = (folder: string, chat: string | null) => queryClient.getQueryData<ChatView>(["chat", folder, chat]);

// None for a cloud folder, "elsewhere" for another computer's folder, else the transcript's key.
export async function resolveLocalChat(folder: string, chat: string | null): Promise<LocalChat> {
  const record = await findFolder(folder);
  if (!record?.localDevice) return null;
  if (record.localDevice !== (await thisDevice())) return "elsewhere";
  const cached = cachedChat(folder, chat);
  let key = chat ?? (typeof cached?.taskId === "string" ? cached.taskId : null);
  if (!key) {
    const view = await requestJson<ChatView>(scoped("/space/chat", folder));
    key = typeof view?.taskId === "string" && view.taskId ? view.taskId : null;
  }
  if (!key) throw new ApiError(404, TEXT_NO_CHAT);
  return { key, busy: cached?.taskId === key && cached.busy === true };
}

// ---- the outbox ----

interface Outbox {
  running?: boolean;
  ran?: boolean;
  items?: LocalRow[];
  seq?: number;
}

export interface Pull {
  running: boolean;
  pulled: boolean;
  ran: boolean;
}

const withDevice = (path: string, device: string) => withQuery(path, { device });

// Takes a whole transcript the cloud holds for this chat into the local store.
export async function pullTranscript(folder: string, key: string, attempts = 3): Promise<Pull> {
  const started = sessionGeneration();
  const device = await thisDevice();
  const outbox = await requestJson<Outbox>(withDevice(scoped("/space/chat/outbox", folder, key), device));
  const ran = outbox?.ran === true;
  const running = outbox?.running === true;
  const items = Array.isArray(outbox?.items) ? outbox.items : [];
  if (running || !items.some((r) => r.seq === 1)) return { running, pulled: false, ran };
  // An answer meant for an earlier session is not written here.
  if (sessionGeneration() !== started) return { running: false, pulled: false, ran };
  const seq = typeof outbox.seq === "number" ? outbox.seq : Math.max(...items.map((r) => r.seq));
  await saveRows(key, folder, items, seq);
  try {
    await requestJson(withDevice(scoped("/space/chat/outbox/ack", folder, key), device), postJson({ seq }));
  } catch (e) {
    if (!isApiError(e) || e.status !== 409) throw e;
    if (attempts <= 1) return { running: false, pulled: true, ran };
    const again = await pullTranscript(folder, key, attempts - 1);
    return again.running ? again : { ...again, pulled: true };
  }
  return { running: false, pulled: true, ran };
}

// ---- reading a chat kept here ----

export async function readLocalChat(
  folder: string,
  chat: string | null,
  local: Exclude<LocalChat, null>,
): Promise<ChatView> {
  if (local === "elsewhere") return { taskId: chat, busy: false, messages: [] };
  const cloudView = () => requestJson<ChatView>(scoped("/space/chat?decisions=1", folder, chat));
  if (local.busy) return cloudView();
  const pull = await pullTranscript(folder, local.key);
  if (pull.running) return cloudView();
  const rows = await loadRows(local.key);
  const device = await thisDevice();
  return requestJson<ChatView>(
    withDevice(scoped("/space/chat/render?decisions=1", folder, chat), device),
    postJson({ transcript: lastRows(rows) }),
  );
}

export async function olderLocalMessages(
  folder: string,
  chat: string | null,
  key: string,
  before: number,
  limit: number,
): Promise<ChatView> {
  const rows = await loadRows(key);
  const device = await thisDevice();
  return requestJson<ChatView>(
    withDevice(scoped("/space/chat/render?decisions=1", folder, chat), device),
    postJson({ transcript: lastRows(rows, limit, before), before, limit }),
  );
}

// ---- sending ----

// The rows to send with a new sentence; null when the cloud has the transcript itself.
async function rowsForSending(folder: string, key: string): Promise<LocalRow[] | null> {
  const rows = await loadRows(key);
  if (rows.length > 0) return rows;
  const pull = await pullTranscript(folder, key);
  if (pull.running) return null;
  if (pull.pulled) return loadRows(key);
  if (pull.ran) throw new LocalChatError(TEXT_NOT_HERE);
  return [];
}

const conflict = (e: unknown) => isApiError(e) && e.status === 409;

export async function sayLocal(folder: string, key: string, text: string, busy: boolean): Promise<Json> {
  const path = scoped("/space/chat", folder, key);
  const send = (transcript: LocalRow[] | null) =>
    requestJson<Json>(path, postJson(transcript ? { text, transcript } : { text }));
  if (busy) return send(null);
  try {
    return await send(await rowsForSending(folder, key));
  } catch (e) {
    if (!conflict(e)) throw e;
    // The cloud's copy moved on: take it, then send again.
    const pull = await pullTranscript(folder, key).catch(() => null);
    return send(pull?.pulled ? await loadRows(key) : null);
  }
}

export async function redoLocal(folder: string, key: string, seq: number, text: string): Promise<Json> {
  const path = scoped("/space/chat/redo", folder, key);
  const send = async () => requestJson<Json>(path, postJson({ seq, text, transcript: await loadRows(key) }));
  try {
    return await send();
  } catch (e) {
    if (!conflict(e)) throw e;
    const pull = await pullTranscript(folder, key).catch(() => null);
    if (!pull?.pulled) throw e;
    return send();
  }
}

// ---- moving folders ----

const chatsOf = (folder: string) => queryClient.fetchQuery({ ...folderChatsQuery(folder), staleTime: 0 });

export async function moveFolderToCloud(folder: string): Promise<void> {
  const chats = await chatsOf(folder);
  const sent: Record<string, LocalRow[]> = {};
  for (const c of chats) {
    const rows = await loadRows(c.id);
    if (rows.length > 0) sent[c.id] = rows;
  }
  const device = await thisDevice();
  await requestJson(withDevice(`/space/projects/${seg(folder)}/to_cloud`, device), postJson({ chats: sent }));
  for (const id of Object.keys(sent)) await dropRows(id);
  refresh(CHAT_LISTS);
}

export async function moveFolderHere(folder: string, device: string): Promise<unknown> {
  const reply = await requestJson<{ lost?: unknown }>(`/space/projects/${seg(folder)}/to_local`, postJson({ device }));
  const chats = await chatsOf(folder).catch(() => [] as Thread[]);
  for (const c of chats) await pullTranscript(folder, c.id).catch(() => null);
  refresh(CHAT_LISTS);
  return reply?.lost;
}

// Deletes a folder; one kept here also loses its local transcripts.
export async function deleteFolderEverywhere(id: string, confirm: string): Promise<void> {
  const record = await findFolder(id);
  const here = !!record?.localDevice && record.localDevice === (await thisDevice());
  const chats = here ? await chatsOf(id).catch(() => [] as Thread[]) : [];
  await deleteFolderRequest(id, confirm);
  for (const c of chats) await dropRows(c.id).catch(() => {});
}

export const deleteFolder = {
  mutationFn: ({ id, confirm }: { id: string; confirm: string }) => deleteFolderEverywhere(id, confirm),
  onSuccess: () => refresh(LISTS),
};

// Gives the cloud the local transcripts of every folder kept on the device; true when all went up.
export async function reseedCloud(device: string): Promise<boolean> {
  if (!device) return false;
  let folders: Folder[];
  try {
    const [normal, archived] = await Promise.all([
      queryClient.fetchQuery(foldersQuery()),
      queryClient.fetchQuery(archivedFoldersQuery()),
    ]);
    folders = [...normal, ...archived].filter((f) => f.localDevice === device);
  } catch {
    return false;
  }
  let ok = true;
  for (const f of folders) {
    let chats: Thread[];
    try {
      chats = await chatsOf(f.id);
    } catch {
      ok = false;
      continue;
    }
    for (const c of chats) {
      try {
        const pull = await pullTranscript(f.id, c.id);
        if (pull.running) continue;
        const rows = await loadRows(c.id);
        if (rows.length > 0)
          await requestJson(
            withDevice(scoped("/space/chat/outbox/load", f.id, c.id), device),
            postJson({ transcript: rows }),
          );
      } catch {
        ok = false;
      }
    }
  }
  return ok;
}

export const RESEED_RETRY_MS = 30_000;

// Runs reseedCloud now and again every 30 s until it succeeds, asking for the
// device before each try; calls done once it succeeded. The result stops it.
export function keepReseeding(device: () => Promise<string>, done: () => void = () => {}): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const run = async () => {
    const id = await device().catch(() => "");
    const ok = !stopped && (await reseedCloud(id).catch(() => false));
    if (stopped) return;
    if (ok) done();
    else timer = setTimeout(run, RESEED_RETRY_MS);
  };
  void run();
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
  };
}

// Follows the hand state: the first "online" of a connection re-uploads this
// computer's transcripts (retried while still online); any other state stops
// the retries and lets the next "online" upload again.
export function reseedWhenOnline(device: () => Promise<string> = handDevice): {
  hand(status: string): void;
  stop(): void;
} {
  let done = false;
  let stop: (() => void) | null = null;
  const halt = () => {
    stop?.();
    stop = null;
  };
  return {
    hand(status) {
      if (status !== "online") {
        halt();
        done = false;
        return;
      }
      if (done || stop) return;
      stop = keepReseeding(device, () => {
        done = true;
        stop = null;
      });
    },
    stop: halt,
  };
}

// ---- searching ----

export interface LocalSearchResult {
  projectId: string;
  chatId: string | null;
  title: string;
  projectName: string;
  projectKind: string;
  seq: number;
  at: number;
  author: "you" | "agent";
  snippet: string;
}

export async function searchLocal(text: string): Promise<LocalSearchResult[]> {
  const hits = await searchRows(text);
  const folders = await queryClient.ensureQueryData(foldersQuery());
  const out: LocalSearchResult[] = [];
  for (const hit of hits) {
    const folder = folders.find((f) => f.id === hit.project);
    if (!folder) continue;
    const chats = await queryClient
      .fetchQuery({ ...folderChatsQuery(folder.id), staleTime: 30_000 })
      .catch(() => [] as Thread[]);
    const chat = chats.find((c) => c.id === hit.chat);
    const primary = chat?.primary === true;
    out.push({
      projectId: folder.id,
      chatId: primary ? null : hit.chat,
      title: chat && !primary ? (chat.title ?? "") : folder.name,
      projectName: folder.name,
      projectKind: folder.kind,
      seq: hit.seq,
      at: hit.at,
      author: hit.role === "user" ? "you" : "agent",
      snippet: hit.snippet,
    });
  }
  return out;
}

export const localHitsQuery = (text: string) =>
  queryOptions({ queryKey: ["local-hits", text], queryFn: () => searchLocal(text), enabled: inApp && text !== "" });
