// What the chat page works out from the chat's messages: the list shown with
// older pages, the sentence that may be edited, which assistant messages
// speak up on their own, the composer's placeholder and the jumps to follow.
import type { ChatMessage, ChatStep, Json } from "../../api";

export type Message = ChatMessage;
export type Step = ChatStep;

export const PAGE = 50;

export const storedOf = (list: readonly Message[]): Message[] =>
  list.filter((m) => typeof m.seq === "number" && m.seq > 0);

export function lastSeq(list: readonly Message[]): number {
  return list.reduce((n, m) => (typeof m.seq === "number" && m.seq > n ? m.seq : n), 0);
}

// The older messages not in the current window, then the window.
export function shownList(older: readonly Message[], window: readonly Message[]): Message[] {
  const inWindow = new Set(storedOf(window).map((m) => m.seq));
  return [...older.filter((m) => !inWindow.has(m.seq)), ...window].sort((a, b) =>
    a.seq > 0 && b.seq > 0 ? a.seq - b.seq : 0,
  );
}

// Older pages are offered while not exhausted and the window holds a full page.
export const offersOlder = (window: readonly Message[], exhausted: boolean): boolean =>
  !exhausted && storedOf(window).length >= PAGE;

const isPlainOwn = (m: Message) => m.author === "you" && !m.kind && !m.via && !m.pending && m.seq > 0;

// The user's last message when it is a plain one, and no turn runs.
export function editableSeq(list: readonly Message[], busy: boolean): number | null {
  if (busy) return null;
  for (let i = list.length - 1; i >= 0; i--) {
    if (list[i].author === "you") return isPlainOwn(list[i]) ? list[i].seq : null;
  }
  return null;
}

const SKIPPED = new Set(["compacted", "topic", "ui_action", "project", "changes", "decision"]);

// Assistant messages that follow no user message, question block or dispatch
// since the assistant last spoke: they came on its own, and show their time.
export function proactiveSeqs(list: readonly Message[]): Set<number> {
  const out = new Set<number>();
  let asked = false;
  for (const m of list) {
    if (m.kind && SKIPPED.has(m.kind)) continue;
    if (m.author === "you" || m.kind === "ui_ask" || m.kind === "dispatch") asked = true;
    else {
      if (!asked) out.add(m.seq);
      asked = false;
    }
  }
  return out;
}

export function folderPlaceholder(name: string): string {
  const points = Array.from(name);
  const short = points.length <= 12 ? name : `${points.slice(0, 11).join("")}…`;
  return `在「${short}」里说一句…`;
}

export interface Jump {
  key: string;
  project: string | null;
  chat: string;
}

// Steps that open another chat (`data.enter` and `data.chat`), except those
// already there 10 s before the chat was opened.
export function jumpsOf(steps: readonly Step[], openedAt: number, dispatched: readonly Json[] = []): Jump[] {
  const out: Jump[] = [];
  for (const s of steps) {
    const d = s.data;
    if (!d || !d.enter || typeof d.chat !== "string") continue;
    if (typeof s.at === "number" && s.at < openedAt - 10) continue;
    const listed = dispatched.find((x) => x.chatId === d.chat);
    const project =
      typeof d.project === "string" ? d.project : typeof listed?.projectId === "string" ? listed.projectId : null;
    out.push({ key: `${d.chat}@${s.at ?? ""}`, project, chat: d.chat });
  }
  return out;
}
