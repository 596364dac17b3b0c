// What the mail page holds beside the store's lists: the view, filter and
// search, the open message, the draft being written, and the optimistic edits
// of marks and moves ({gone, patch, pending} per message) until the store
// answers. One board per mail page; the page draws from its snapshot.
import { TEXT_RETRY } from "../../api";
import { isMailError, type MailSource } from "./source";
import type { Draft, MailMessage } from "./types";
import type { MailView } from "./texts";

export const PAGE_SIZE = 100;

export interface Edit {
  gone: boolean;
  patch: Partial<MailMessage>;
  pending: number;
}

export interface BoardState {
  view: MailView;
  filter: "all" | "unseen" | "starred";
  q: string;
  limit: number;
  selected: number | null;
  draft: Draft | null;
  edits: Readonly<Record<number, Edit>>;
}

export const initialBoard = (): BoardState => ({
  view: { kind: "all" },
  filter: "all",
  q: "",
  limit: PAGE_SIZE,
  selected: null,
  draft: null,
  edits: {},
});

// Reads pages of 100 until `wanted` messages or the store says there are no more.
export async function readList(
  source: MailSource,
  cmd: "list" | "search",
  request: Record<string, unknown>,
  wanted: number,
): Promise<{ items: MailMessage[]; more: boolean }> {
  const items: MailMessage[] = [];
  let more = true;
  while (more && items.length < wanted) {
    const r = await source.call<{ items?: MailMessage[]; more?: boolean }>(cmd, {
      ...request,
      limit: PAGE_SIZE,
      offset: items.length,
    });
    const page = Array.isArray(r.items) ? r.items : [];
    items.push(...page);
    more = r.more === true && page.length > 0;
  }
  return { items, more };
}

// The list as shown: moved messages left out, pending marks laid over.
export function shownList(items: readonly MailMessage[], edits: Readonly<Record<number, Edit>>): MailMessage[] {
  const out: MailMessage[] = [];
  for (const m of items) {
    const e = edits[m.id];
    if (e?.gone) continue;
    out.push(e ? { ...m, ...e.patch } : m);
  }
  return out;
}

export interface BoardHooks {
  // A failure to show (its text, or "没办成，再试一次").
  failed(text: string): void;
  // The store answered a mark with the message as it now is.
  marked(items: MailMessage[]): void;
  // A move went through: the lists are to be read again.
  moved(): void;
}

export class MailBoard {
  private state: BoardState = initialBoard();
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly source: MailSource,
    private readonly hooks: BoardHooks,
  ) {
    source.onOwnerChange(() => this.set(initialBoard()));
  }

  snapshot = (): BoardState => this.state;
  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  set(next: Partial<BoardState>): void {
    this.state = { ...this.state, ...next };
    this.listeners.forEach((fn) => fn());
  }

  show(view: MailView): void {
    this.set({ view, filter: "all", q: "", limit: PAGE_SIZE, selected: null });
  }

  private edit(id: number, change: (e: Edit) => Edit | null): void {
    const edits = { ...this.state.edits };
    const next = change(edits[id] ?? { gone: false, patch: {}, pending: 0 });
    if (next) edits[id] = next;
    else delete edits[id];
    this.set({ edits });
  }

  private fail(e: unknown): void {
    const text = e instanceof Error && e.message ? e.message : TEXT_RETRY;
    this.hooks.failed(text);
    if (isMailError(e) && e.code === "stale") void this.source.call("refresh", {}).catch(() => {});
  }

  // Shows the change at once, then asks the store; a failure takes it back.
  async mark(m: MailMessage, change: { star?: boolean; color?: number; seen?: boolean }): Promise<void> {
    const before = this.state.edits[m.id]?.patch ?? {};
    this.edit(m.id, (e) => ({ ...e, patch: { ...e.patch, ...change }, pending: e.pending + 1 }));
    try {
      const r = await this.source.call<{ items?: MailMessage[] }>("mark", { ids: [m.id], ...change });
      this.edit(m.id, (e) => (e.pending <= 1 && !e.gone ? null : { ...e, pending: e.pending - 1 }));
      this.hooks.marked(Array.isArray(r.items) ? r.items : []);
    } catch (e) {
      this.edit(m.id, (x) => {
        const left = { ...x, patch: before, pending: x.pending - 1 };
        return left.pending <= 0 && !left.gone && Object.keys(before).length === 0 ? null : left;
      });
      this.fail(e);
    }
  }

  // Hides the message and opens its neighbour in `list` (the next, else the
  // previous), then asks the store; a failure shows the message again.
  async move(m: MailMessage, to: string, list: readonly MailMessage[]): Promise<void> {
    const at = list.findIndex((x) => x.id === m.id);
    const neighbour = at < 0 ? null : (list[at + 1] ?? list[at - 1] ?? null);
    if (this.state.selected === m.id) this.set({ selected: neighbour?.id ?? null });
    this.edit(m.id, (e) => ({ ...e, gone: true, pending: e.pending + 1 }));
    try {
      await this.source.call("move", { ids: [m.id], to });
      this.edit(m.id, (e) => ({ ...e, pending: e.pending - 1 }));
      this.hooks.moved();
    } catch (e) {
      this.edit(m.id, (x) => {
        const left = { ...x, gone: false, pending: x.pending - 1 };
        return left.pending <= 0 && Object.keys(left.patch).length === 0 ? null : left;
      });
      this.fail(e);
    }
  }

  // Forgets the edits of moves the lists no longer hold.
  settle(items: readonly MailMessage[]): void {
    const ids = new Set(items.map((m) => m.id));
    const stale = Object.entries(this.state.edits).filter(([id, e]) => e.gone && e.pending === 0 && !ids.has(+id));
    if (stale.length === 0) return;
    const edits = { ...this.state.edits };
    for (const [id] of stale) delete edits[+id];
    this.set({ edits });
  }
}
