// Sending one sentence from the chat page: a new thread in a folder, a new
// chat (with its held files uploaded first), or the open chat, where a
// network failure queues the sentence in the outbox instead of losing it.
import { INBOX, joinMarkers, kindOf, safeName, splitMarkers, type Marker } from "../../widgets/composer/markers";
import { isNetworkFailure } from "./outbox";

// Where the sentence goes.
export type SendTarget =
  | { kind: "thread"; folder: string }
  | { kind: "new-chat"; held: ReadonlyMap<string, File> }
  | { kind: "chat"; folder: string | null; chat: string | null };

export interface Uploaded {
  path?: unknown;
  warn?: unknown;
}

export interface SendDeps {
  post(folder: string | null, chat: string | null, text: string): Promise<unknown>;
  newThread(folder: string, text: string): Promise<{ id: string }>;
  // A new chat with the assistant and its first sentence.
  newChat(text: string): Promise<{ id: string; projectId?: string }>;
  // A new chat folder that the held files go into before the first sentence.
  newChatFolder(text: string): Promise<{ id: string }>;
  upload(file: File, folder: string): Promise<Uploaded>;
  // Opens the chat, unless the user has gone elsewhere meanwhile.
  open(folder: string, chat: string | null): void;
  waiting(folder: string | null, chat: string | null): boolean;
  queue(folder: string | null, chat: string | null, text: string): void;
  flush(): void;
  toast(text: string, ms?: number): void;
  // The draft of another chat (the one just made), for a sentence that did not go out there.
  setDraft(key: string, text: string): void;
}

export type SendResult =
  | { ok: true; queued?: boolean }
  // Not sent: `key` is the draft key the error belongs to when it is not the page's
  // (the chat just made, whose draft now holds the text).
  | { ok: false; message: string; key?: string };

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

// Uploads the held files into the new chat; the markers of those that arrived.
async function uploadHeld(
  held: ReadonlyMap<string, File>,
  wanted: readonly Marker[],
  folder: string,
  deps: SendDeps,
): Promise<Marker[]> {
  const markers: Marker[] = [];
  const failed: string[] = [];
  const warned: string[] = [];
  for (const m of wanted) {
    const file = held.get(m.path);
    if (!file) continue;
    const name = m.path.slice(INBOX.length);
    try {
      const r = await deps.upload(file, folder);
      const path = typeof r?.path === "string" ? safeName(r.path) : m.path;
      markers.push({ kind: kindOf(file.type), path });
      if (typeof r?.warn === "string" && r.warn) warned.push(`${name}：${r.warn}`);
    } catch (e) {
      failed.push(`${name}（${messageOf(e)}）`);
    }
  }
  if (failed.length > 0) showToast(deps, `没传上：${failed.join("、")}`);
  if (warned.length > 0) showToast(deps, warned.join("；"));
  return markers;
}

function showToast(deps: SendDeps, text: string): void {
  deps.toast(text, 8000);
}

export async function sendSentence(text: string, target: SendTarget, deps: SendDeps): Promise<SendResult> {
  if (target.kind === "thread") {
    try {
      const t = await deps.newThread(target.folder, text);
      deps.open(target.folder, t.id);
      return { ok: true };
    } catch (e) {
      return { ok: false, message: messageOf(e) };
    }
  }

  if (target.kind === "new-chat") {
    const { body, markers } = splitMarkers(text);
    const heldHere = markers.filter((m) => target.held.has(m.path));
    if (heldHere.length === 0) {
      try {
        const c = await deps.newChat(text);
        deps.open(c.projectId ?? c.id, c.projectId ? c.id : null);
        return { ok: true };
      } catch (e) {
        return { ok: false, message: messageOf(e) };
      }
    }
    let folder: string;
    try {
      folder = (await deps.newChatFolder(body)).id;
    } catch (e) {
      return { ok: false, message: messageOf(e) };
    }
    deps.open(folder, null);
    const uploaded = await uploadHeld(target.held, heldHere, folder, deps);
    const others = markers.filter((m) => !target.held.has(m.path));
    const sentence = joinMarkers(body, [...others, ...uploaded]);
    try {
      await deps.post(folder, null, sentence);
      return { ok: true };
    } catch (e) {
      // The chat is there already: the sentence waits in its draft.
      deps.setDraft(folder, sentence);
      return { ok: false, message: messageOf(e), key: folder };
    }
  }

  const { folder, chat } = target;
  if (deps.waiting(folder, chat)) {
    // Behind an unsent sentence: queue, so the order holds.
    deps.queue(folder, chat, text);
    deps.flush();
    return { ok: true, queued: true };
  }
  try {
    await deps.post(folder, chat, text);
    return { ok: true };
  } catch (e) {
    if (isNetworkFailure(e)) {
      deps.queue(folder, chat, text);
      deps.flush();
      return { ok: true, queued: true };
    }
    return { ok: false, message: messageOf(e) };
  }
}
