// A compiled block program and what the block host does with it: one
// evaluation pass after every state change, actions run when the user taps,
// query results delivered, effects taken. Everything is synchronous and runs
// under the fixed budgets of budget.ts: a pass or an action (with the passes
// it re-runs between its steps) has 500 ms and 500,000 steps in all.
import { map_node, type BlockError, type Node, type Statement, type Step } from "./ast";
import { Budget, default_clock, guarded, is_overflow, MAX_PENDING, type Clock } from "./budget";
import { BLOCKS } from "./catalogue";
import { arg_props } from "./correct";
import { BIND_CALL, evaluate_node, query_name, type Runtime } from "./evaluate";
import { BudgetError, DEFAULT_TZ, zone_offset } from "./library";
import { parse_block } from "./parse";
import { check_block, MAX_LIST } from "./pipeline";
import { E, FIXED, TOO_BIG } from "./texts";
import { error_node, TreeBuilder, type UiNode } from "./tree";
import {
  ActionValue,
  BlockValue,
  clean,
  effect_text,
  is_object,
  json_text,
  new_object,
  type Clean,
  type Obj,
  type Val,
} from "./value";

export type { UiNode } from "./tree";

export interface CompileOptions {
  // The time zone of date.today() and date.now(); one the library does not know falls back to Asia/Shanghai.
  tz?: string;
  // The monotonic clock of the budgets (milliseconds); performance.now() by default.
  clock?: Clock;
  // The current instant for the date functions (milliseconds since 1970); Date.now() by default.
  now?: () => number;
}

export interface QueryValue {
  status: "loading" | "ok" | "error";
  data: Clean;
  error: Clean;
}

export interface QueryRecord {
  index: number;
  statement: number;
  name: Node;
  params: Node | null;
  // Text of the last evaluated [name, params]; null before the first request.
  key: string | null;
  // Id of the outstanding request.
  effect: string | null;
  value: QueryValue;
}

export type Effect =
  | { id: string; kind: "ask"; text: string; values: Clean }
  | { id: string; kind: "do"; tool: string; args: Clean }
  | { id: string; kind: "open"; target: string }
  | { id: string; kind: "query"; name: string; args: Clean; into?: string };

export interface UiProgram {
  final: boolean;
  tz: string;
  fallback: string | null;
  statements: Statement[];
  hasRoot: boolean;
  declared: ReadonlySet<string>;
  vars: Map<string, Val>;
  queries: QueryRecord[];
  errors: BlockError[];
  evalErrors: BlockError[];
  tree: UiNode | null;
  top: Map<string, Val>;
  actions: Map<string, ActionValue>;
  pending: Effect[];
  waiting: Map<string, string>;
  seq: number;
  readonly clock: Clock;
  readonly now: () => number;
}

const loading = (): QueryValue => ({ status: "loading", data: null, error: null });
const as_val = (q: QueryValue): Val => Object.assign(new_object(), q) as Obj;
const add = (list: BlockError[], line: number, message: string) => {
  if (list.length < MAX_LIST && !list.some((e) => e.line === line && e.message === message))
    list.push({ line, message });
};

// Bind markers for `$variable`s given to bind props, and Query blocks taken
// out to hidden names with a record each.
function prepare(statements: readonly Statement[]): { statements: Statement[]; queries: QueryRecord[] } {
  const queries: QueryRecord[] = [];
  const out = statements.map((s, statement) => ({
    ...s,
    expr: map_node(s.expr, (n): Node => {
      if (n.type !== "component" || !BLOCKS.has(n.name)) return n;
      const rec = BLOCKS.get(n.name)!;
      const props = arg_props(rec, n.args);
      if (n.name === "Query") {
        const arg = (prop: string) => n.args.find((_, i) => props[i] === prop)?.value ?? null;
        const q: QueryRecord = {
          index: queries.length,
          statement,
          name: arg("name") ?? { type: "null" },
          params: arg("params"),
          key: null,
          effect: null,
          value: loading(),
        };
        queries.push(q);
        return { type: "ref", name: query_name(q.index) };
      }
      return {
        ...n,
        args: n.args.map((a, i) => {
          const p = props[i];
          return p !== null && rec.props[p].bind && a.value.type === "var"
            ? { key: a.key, value: { type: "call", name: BIND_CALL, args: [{ type: "str", value: a.value.name }] } }
            : a;
        }),
      };
    }),
  }));
  return { statements: out, queries };
}

function runtime(p: UiProgram, budget: Budget): Runtime {
  return { budget, vars: p.vars, top: p.top, lib: { tz: p.tz, now: p.now } };
}

const is_budget = (e: unknown) => e instanceof BudgetError;
const message_of = (e: unknown) => (e instanceof Error ? e.message : String(e));

function run_query(p: UiProgram, q: QueryRecord, rt: Runtime): void {
  const name = evaluate_node(q.name, null, rt);
  const params = q.params === null ? null : evaluate_node(q.params, null, rt);
  const args = is_object(params) ? clean(params, rt.budget) : new_object<Clean>();
  const key = json_text([name, args as Val], rt.budget);
  if (!p.final || key === q.key) return;
  if (p.pending.length >= MAX_PENDING) {
    // Not taken: a later pass asks again.
    q.value = { status: "error", data: null, error: E.tooManyQueries };
    return;
  }
  q.key = key;
  q.effect = `query${q.index}/${++p.seq}`;
  q.value = loading();
  p.pending.push({ id: q.effect, kind: "query", name: effect_text(name, rt.budget), args });
}

// One evaluation pass under `budget`.
function pass(p: UiProgram, budget: Budget): void {
  const top = new Map<string, Val>();
  const rt = { ...runtime(p, budget), top };
  const names = new Map<BlockValue, string>();
  const lines = new Map<string, number>();
  const by_statement = new Map<number, QueryRecord[]>();
  for (const q of p.queries) by_statement.set(q.statement, [...(by_statement.get(q.statement) ?? []), q]);
  p.evalErrors = [];
  p.actions = new Map();
  p.top = top;
  try {
    guarded(() => {
      p.statements.forEach((s, i) => {
        if (s.kind !== "state") lines.set(s.name, s.line);
        const local = (f: () => void) => {
          try {
            f();
          } catch (e) {
            if (is_budget(e) || is_overflow(e)) throw e;
            add(p.evalErrors, s.line, message_of(e));
            return false;
          }
          return true;
        };
        for (const q of by_statement.get(i) ?? [])
          local(() => {
            run_query(p, q, rt);
          });
        for (const q of by_statement.get(i) ?? []) top.set(query_name(q.index), as_val(q.value));
        if (s.kind === "state" && p.vars.has(s.name)) return;
        let v: Val = null;
        if (!local(() => (v = evaluate_node(s.expr, null, rt))))
          v = s.expr.type === "component" ? new BlockValue(s.expr.name, [], new_object(), E.notDrawn) : null;
        if (s.kind === "state") p.vars.set(s.name, v);
        else {
          top.set(s.name, v);
          if (v instanceof BlockValue && !names.has(v)) names.set(v, s.name);
        }
      });
      if (!p.hasRoot) {
        p.tree = null;
        return;
      }
      const builder = new TreeBuilder({
        budget,
        vars: p.vars,
        names,
        lines,
        error: (line, message) => add(p.evalErrors, line, message),
        register: (id, action) => p.actions.set(id, action),
      });
      p.tree = builder.root(top.get("root") ?? null);
    });
  } catch (e) {
    p.actions = new Map();
    if (is_budget(e)) {
      p.evalErrors = [{ line: 1, message: TOO_BIG }];
      p.tree = p.hasRoot ? error_node(TOO_BIG) : null;
    } else {
      add(p.evalErrors, 1, message_of(e));
      p.tree = p.hasRoot ? error_node(E.notDrawn) : null;
    }
  }
}

// One evaluation pass with a fresh budget; returns the tree.
export function evaluate(p: UiProgram): UiNode | null {
  pass(p, new Budget(p.clock));
  return p.tree;
}

// A value from outside (saved state, an input, a result, an event) in clean
// form; one too big to clean under a fresh budget becomes null.
function from_outside(p: UiProgram, v: unknown): Val {
  try {
    return guarded(() => clean(v, new Budget(p.clock))) as Val;
  } catch (e) {
    if (is_budget(e)) return null;
    throw e;
  }
}

export function compile_block(
  source: string,
  final: boolean,
  saved: Readonly<Record<string, unknown>> = {},
  options: CompileOptions = {},
): UiProgram {
  let tz = DEFAULT_TZ;
  if (options.tz !== undefined) {
    try {
      zone_offset(options.tz);
      tz = options.tz;
    } catch {
      // not a zone the library knows: the default stays
    }
  }
  const p: UiProgram = {
    final,
    tz,
    fallback: null,
    statements: [],
    hasRoot: false,
    declared: new Set(),
    vars: new Map(),
    queries: [],
    errors: [],
    evalErrors: [],
    tree: null,
    top: new Map(),
    actions: new Map(),
    pending: [],
    waiting: new Map(),
    seq: 0,
    clock: options.clock ?? default_clock,
    now: options.now ?? (() => Date.now()),
  };
  try {
    const parsed = parse_block(source, final);
    const checked = check_block(parsed);
    p.errors = checked.list;
    p.fallback = checked.fallback;
    if (checked.failed) return p;
    const prepared = prepare(checked.statements);
    p.statements = prepared.statements;
    p.queries = prepared.queries;
    p.hasRoot =
      p.statements.some((s) => s.kind === "root") && (final || parsed.statements.some((s) => s.kind === "root"));
    p.declared = new Set(p.statements.filter((s) => s.kind === "state" && s.name !== "event").map((s) => s.name));
    if (is_object(saved))
      for (const k of Object.keys(saved)) if (p.declared.has(k)) p.vars.set(k, from_outside(p, saved[k]));
    evaluate(p);
  } catch (e) {
    add(p.errors, 1, message_of(e));
    p.tree = null;
  }
  return p;
}

// Stores a bound input's value; undeclared names are ignored.
export function set_state(p: UiProgram, name: string, value: unknown): UiNode | null {
  if (!p.declared.has(name)) return p.tree;
  p.vars.set(name, from_outside(p, value));
  p.waiting.delete(name);
  return evaluate(p);
}

function result_value(p: UiProgram, result: unknown): Val {
  const r = from_outside(p, result);
  const status = is_object(r) ? r.status : null;
  const out: QueryValue =
    is_object(r) && (status === "ok" || status === "error" || status === "loading")
      ? { status, data: (r.data ?? null) as Clean, error: (r.error ?? null) as Clean }
      : { status: "ok", data: r as Clean, error: null };
  return as_val(out);
}

export function deliver_result(p: UiProgram, effect_id: string, result: unknown): UiNode | null {
  const variable = [...p.waiting].find(([, id]) => id === effect_id)?.[0];
  if (variable !== undefined) {
    p.vars.set(variable, result_value(p, result));
    p.waiting.delete(variable);
  } else {
    const q = p.queries.find((r) => r.effect === effect_id);
    if (q) {
      q.value = { ...(result_value(p, result) as unknown as QueryValue) };
      q.effect = null;
    }
  }
  return evaluate(p);
}

export function take_effects(p: UiProgram): Effect[] {
  const out = p.pending;
  p.pending = [];
  return out;
}

export function state_snapshot(p: UiProgram): Record<string, Clean> {
  const out: Record<string, Clean> = {};
  for (const name of p.declared) out[name] = from_outside(p, p.vars.get(name) ?? null) as Clean;
  return out;
}

export function visible_errors(p: UiProgram): BlockError[] {
  const blocking = new Set(p.errors.filter((e) => !e.message.startsWith(FIXED)).map((e) => e.line));
  return [...p.errors, ...p.evalErrors.filter((e) => !blocking.has(e.line))]
    .sort((a, b) => a.line - b.line)
    .slice(0, MAX_LIST);
}

const OUTWARD = new Set(["Ask", "Do", "Open"]);
const plain_or_empty = (v: Val, budget: Budget): Clean => (is_object(v) ? clean(v, budget) : new_object<Clean>());

// One step of an action; returns its effect, if any, and whether state changed.
function run_step(p: UiProgram, step: Step, id: string, scope: ActionValue["scope"], rt: Runtime) {
  const arg = (i: number) => (i < step.args.length ? evaluate_node(step.args[i], scope, rt) : null);
  const target = (i: number) => {
    const n = step.args[i];
    return n?.type === "var" && p.declared.has(n.name) ? n.name : null;
  };
  const { budget } = rt;
  switch (step.name) {
    case "Set": {
      const name = target(0);
      const v = arg(1);
      if (name === null) return { changed: false };
      p.vars.set(name, v);
      p.waiting.delete(name);
      return { changed: true };
    }
    case "Ask":
      return {
        changed: false,
        effect: { id, kind: "ask", text: effect_text(arg(0), budget), values: plain_or_empty(arg(1), budget) },
      };
    case "Do":
      return {
        changed: false,
        effect: { id, kind: "do", tool: effect_text(arg(0), budget), args: plain_or_empty(arg(1), budget) },
      };
    case "Open":
      return { changed: false, effect: { id, kind: "open", target: effect_text(arg(0), budget) } };
    case "Query": {
      const name = effect_text(arg(0), budget);
      const args = plain_or_empty(arg(1), budget);
      const into = target(2);
      if (into === null) return { changed: false, effect: { id, kind: "query", name, args } };
      p.vars.set(into, as_val(loading()));
      p.waiting.set(into, id);
      return { changed: true, effect: { id, kind: "query", name, args, into } };
    }
  }
}

// Runs a registered action and returns its effects. `by_user` is false for a
// timer's end, a slider's continuous change or an automatic pick: those skip
// asking, tools and opening, with a note. The passes re-run between steps and
// after the last one share the action's budget.
export function fire_action(p: UiProgram, action_id: string, event: unknown, by_user: boolean): Effect[] {
  const action = p.actions.get(action_id);
  if (!action) return [];
  const budget = new Budget(p.clock);
  const effects: Effect[] = [];
  const had_event = p.vars.has("event");
  const old_event = p.vars.get("event") ?? null;
  p.vars.set("event", from_outside(p, event));
  let stale = false;
  let changed = false;
  for (const step of action.steps) {
    if (stale) {
      pass(p, budget);
      stale = false;
    }
    if (!by_user && OUTWARD.has(step.name)) {
      add(p.errors, step.line, E.skipped(step.name));
      continue;
    }
    const id = `${action_id}/${++p.seq}`;
    try {
      const r = guarded(() => run_step(p, step, id, action.scope, runtime(p, budget)));
      if (r.effect) effects.push(r.effect as Effect);
      if (r.changed) stale = changed = true;
    } catch (e) {
      if (p.errors.length < MAX_LIST)
        p.errors.push({ line: step.line, message: is_budget(e) ? TOO_BIG : message_of(e) });
      break;
    }
  }
  if (had_event) p.vars.set("event", old_event);
  else p.vars.delete("event");
  if (changed) pass(p, budget);
  return effects;
}
