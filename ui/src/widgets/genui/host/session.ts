// One drawn block's life beside React: its current program, the node action
// records, the debounced state save and error report, queries and tool
// actions with their polling. The component feeds it props and redraws when
// it says so.
import { reportUiError, runUiAction, runUiQuery, saveUiState, uiActionResult } from "../../../api";
import { openOutside } from "../../../bridge/native";
import { errorMessage } from "../../../kit";
import { FIXED, type BlockError } from "../core";
import type { Effect, Engine, QueryResult, UiNode } from "./engine";
import { CRASH_MAX, H, POLL_MS, QUIET_MS } from "./texts";

export interface ActionRecord {
  status: string;
  result: string;
  id?: string;
}

export interface HostPlace {
  seq: number | null;
  index: number;
  project: string | null;
  chat: string | null;
  onAsk?: (text: string, values: Record<string, unknown>) => void;
}

// Letters, digits, "_" and "-", at most 64 characters.
export function actionId(): string {
  const raw =
    typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
      ? crypto.randomUUID()
      : `${Date.now()}-${Math.random().toString(36).slice(2)}`;
  return raw.replace(/[^A-Za-z0-9_-]/g, "").slice(0, 64);
}

// Only web addresses open, outside the page; any other target does nothing.
export function openTarget(target: string): void {
  if (/^https?:\/\//i.test(target)) void openOutside(target).catch(() => {});
}

const text = (v: unknown): string => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));
const asRecord = (v: unknown): ActionRecord | null => {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  return typeof r.status === "string"
    ? { status: r.status, result: text(r.result), ...(typeof r.id === "string" ? { id: r.id } : {}) }
    : null;
};

const json = (v: unknown) => JSON.stringify(v);
const asObject = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

export class HostSession<P> {
  program: P | null = null;
  private key: string | null = null;
  private initial: Record<string, unknown> | null = null;
  private stored = "";
  private fresh = false;
  final = false;
  place: HostPlace = { seq: null, index: 0, project: null, chat: null };
  readonly records = new Map<string, ActionRecord>();
  private crashes: BlockError[] = [];
  private crashSeen = new Set<string>();
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private errorTimer: ReturnType<typeof setTimeout> | null = null;
  private errorsPending: string | null = null;
  private errorsSent: string | null = null;
  private polls = new Map<string, ReturnType<typeof setInterval>>();
  private polling = new Set<string>();
  private alive = true;

  constructor(
    private readonly engine: Engine<P>,
    private readonly redraw: () => void,
  ) {}

  get ready(): boolean {
    return this.final && this.place.seq !== null && this.place.project !== null;
  }

  private get scope() {
    return { folder: this.place.project, chat: this.place.chat };
  }

  // The program of this source, final flag and zone; a new one starts from the
  // saved state overlaid with the state of the program it replaces.
  compile(source: string, final: boolean, tz: string | undefined, saved: Record<string, unknown> | null): P {
    const key = json([source, final, tz ?? null]);
    if (this.program !== null && key === this.key) return this.program;
    const carried = this.program !== null ? this.engine.state_snapshot(this.program) : {};
    const program = this.engine.compile(source, final, { ...(saved ?? {}), ...carried }, tz);
    this.program = program;
    this.key = key;
    this.final = final;
    this.initial = final ? this.engine.state_snapshot(this.engine.compile(source, true, {}, tz)) : null;
    this.stored = json(this.engine.state_snapshot(program));
    this.crashes = [];
    this.crashSeen.clear();
    this.fresh = true;
    return program;
  }

  // After the component drew a new program: its queued effects and its errors.
  settle(): void {
    if (!this.fresh || this.program === null) return;
    this.fresh = false;
    this.carryOut(this.engine.take_effects(this.program), null);
    this.scheduleErrors();
  }

  // Errors to show: correction notes are only reported.
  shownErrors(): BlockError[] {
    if (!this.final || this.program === null) return [];
    return this.engine.visible_errors(this.program).filter((e) => !e.message.startsWith(FIXED));
  }

  private reportList(): BlockError[] {
    if (!this.final || this.program === null) return [];
    return [...this.engine.visible_errors(this.program), ...this.crashes];
  }

  set(node: UiNode, prop: string, value: unknown): void {
    const name = node.bind?.[prop];
    if (this.program === null || !name) return;
    this.engine.set_state(this.program, name, value);
    this.redraw();
    this.carryOut(this.engine.take_effects(this.program), null);
    this.scheduleSave();
  }

  fire(node: UiNode, prop: string, event: unknown, byUser: boolean): void {
    const id = node.actions?.[prop];
    const program = this.program;
    if (program === null || !id) return;
    const effects = this.engine.fire_action(program, id, event, byUser);
    this.redraw();
    this.carryOut(effects, node);
    this.carryOut(this.engine.take_effects(program), null);
    this.scheduleSave();
  }

  doing(node: UiNode): ActionRecord | null {
    return this.records.get(node.id) ?? null;
  }

  private carryOut(effects: readonly Effect[], node: UiNode | null): void {
    for (const e of effects) {
      if (e.kind === "ask") this.place.onAsk?.(e.text, asObject(e.values));
      else if (e.kind === "open") openTarget(e.target);
      else if (e.kind === "query") this.query(e);
      else if (node) this.act(e, node);
    }
  }

  private deliver(program: P, id: string, result: QueryResult): void {
    if (!this.alive || program !== this.program) return;
    this.engine.deliver_result(program, id, result);
    this.redraw();
    this.carryOut(this.engine.take_effects(program), null);
    this.scheduleSave();
  }

  // A query of a block that cannot talk to the cloud yet is answered at once,
  // so its variable never stays loading.
  private query(e: Extract<Effect, { kind: "query" }>): void {
    const program = this.program!;
    if (!this.ready) {
      this.deliver(program, e.id, { status: "error", error: H.notFinished });
      return;
    }
    runUiQuery(this.scope, e.name, e.args).then(
      (answer) => this.deliver(program, e.id, { status: "ok", data: answer?.data ?? null }),
      (err: unknown) => this.deliver(program, e.id, { status: "error", error: errorMessage(err) }),
    );
  }

  private setRecord(node: string, record: ActionRecord): void {
    if (!this.alive) return;
    this.records.set(node, record);
    this.redraw();
  }

  private act(e: Extract<Effect, { kind: "do" }>, node: UiNode): void {
    if (!this.ready) {
      this.setRecord(node.id, { status: "failed", result: H.notFinished });
      return;
    }
    const id = actionId();
    this.setRecord(node.id, { status: "sending", result: "", id });
    const { seq, index } = this.place;
    runUiAction(this.scope, { id, seq, block: index, tool: e.tool, args: asObject(e.args), node: node.id }).then(
      (answer) => {
        const r = asRecord(answer) ?? { status: "failed", result: "" };
        this.setRecord(node.id, { ...r, id });
        if (r.status === "waiting") this.poll(id, node.id);
      },
      (err: unknown) => this.setRecord(node.id, { status: "failed", result: errorMessage(err), id }),
    );
  }

  private poll(id: string, node: string): void {
    if (!this.alive || this.polls.has(id)) return;
    const scope = this.scope;
    const tick = () => {
      if (this.polling.has(id)) return;
      this.polling.add(id);
      uiActionResult(scope, id)
        .then(
          (answer) => {
            const r = asRecord(answer);
            if (!r || r.status === "waiting") return;
            this.stopPoll(id);
            this.setRecord(node, { ...r, id });
          },
          () => {},
        )
        .finally(() => this.polling.delete(id));
    };
    this.polls.set(id, setInterval(tick, POLL_MS));
  }

  private stopPoll(id: string): void {
    const t = this.polls.get(id);
    if (t !== undefined) clearInterval(t);
    this.polls.delete(id);
  }

  // Records the cloud kept from earlier; the ones this host already has stay as they are.
  mergeActed(acted: Record<string, unknown> | null): void {
    if (!acted) return;
    let merged = false;
    for (const [node, value] of Object.entries(acted)) {
      const r = asRecord(value);
      if (!r || this.records.has(node)) continue;
      this.records.set(node, r);
      merged = true;
      if (r.status === "waiting" && r.id && this.place.project !== null) this.poll(r.id, node);
    }
    if (merged) this.redraw();
  }

  // ---- saves and reports ----

  private scheduleSave(): void {
    if (this.saveTimer !== null) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => this.save(), QUIET_MS);
  }

  private save(): void {
    this.saveTimer = null;
    if (!this.ready || this.program === null) return;
    const state = this.engine.state_snapshot(this.program);
    const text = json(state);
    if (text === this.stored) return;
    const { seq, index } = this.place;
    saveUiState(this.scope, { seq, block: index, state, initial: this.initial }).then(
      () => (this.stored = text),
      () => {},
    );
  }

  crash(node: UiNode, message: string): void {
    const first = node.id.split(/[.~#[]/)[0];
    const line = (this.program !== null ? this.engine.line_of(this.program, first) : null) ?? 1;
    const text = H.crashed(node.type, message).slice(0, CRASH_MAX);
    const key = `${line}\n${text}`;
    if (this.crashSeen.has(key)) return;
    this.crashSeen.add(key);
    this.crashes.push({ line, message: text });
    this.scheduleErrors();
  }

  private scheduleErrors(): void {
    const errors = this.reportList();
    const text = json(errors);
    if (errors.length === 0 || !this.ready || text === this.errorsSent) return;
    if (this.errorTimer !== null) clearTimeout(this.errorTimer);
    this.errorsPending = text;
    const { seq, index } = this.place;
    const scope = this.scope;
    this.errorTimer = setTimeout(() => {
      this.errorTimer = null;
      if (this.errorsPending !== text || this.errorsSent === text) return;
      this.errorsSent = text;
      reportUiError(scope, { seq, block: index, errors }).catch(() => {
        if (this.errorsSent === text) this.errorsSent = null;
      });
    }, QUIET_MS);
  }

  // The place changed (seq or folder known now): what waited for readiness goes out.
  placeChanged(): void {
    this.scheduleErrors();
  }

  open(): void {
    this.alive = true;
  }

  // The host goes away: a waiting save is sent at once and every poll stops.
  close(): void {
    if (this.saveTimer !== null) {
      clearTimeout(this.saveTimer);
      this.save();
    }
    if (this.errorTimer !== null) clearTimeout(this.errorTimer);
    for (const id of [...this.polls.keys()]) this.stopPoll(id);
    this.alive = false;
  }
}
