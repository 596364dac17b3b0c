// The assistant's drafting of a mail and the fields a draft is saved and sent with.
import { showToast } from "../../kit";
import type { MailBoard } from "./board";
import type { MailSource } from "./source";
import type { Draft } from "./types";

export const HISTORY_TURNS = 38;

// What draft_save and send take of a draft.
export function draftFields(d: Draft): Record<string, unknown> {
  const out: Record<string, unknown> = {
    account: d.account,
    to: d.to,
    cc: d.cc,
    subject: d.subject,
    body: d.body,
    tovixDrafted: d.tovixDrafted === true,
  };
  if (d.id) out.id = d.id;
  if (typeof d.replyTo === "number") out.replyTo = d.replyTo;
  return out;
}

// Asks the assistant to write the open draft; its text replaces the body, the
// draft is marked as the assistant's and saved, and the exchange is kept.
export async function askDraft(source: MailSource, board: MailBoard, say: string): Promise<void> {
  const d = board.snapshot().draft;
  if (!d || d.busy) return;
  board.set({ draft: { ...d, busy: true } });
  const history = (d.history ?? []).slice(-HISTORY_TURNS);
  try {
    const r = await source.assist({
      message: d.about ?? { from: "", subject: d.subject, body: "" },
      draft: draftFields(d),
      say,
      history,
    });
    const now = board.snapshot().draft;
    if (!now) return;
    const next: Draft = {
      ...now,
      body: typeof r.draft === "string" ? r.draft : now.body,
      tovixDrafted: true,
      changed: Array.isArray(r.changed) ? r.changed : [],
      history: [...history, { role: "user", text: say }, { role: "assistant", text: r.reply ?? "" }],
      busy: false,
    };
    board.set({ draft: next });
    const saved = await source.call<{ draft?: { id?: string } }>("draft_save", draftFields(next));
    const after = board.snapshot().draft;
    if (after && saved.draft?.id) board.set({ draft: { ...after, id: saved.draft.id } });
  } catch (e) {
    const now = board.snapshot().draft;
    if (now?.busy) board.set({ draft: { ...now, busy: false } });
    showToast(e instanceof Error && e.message ? e.message : "没办成，再试一次");
  }
}
