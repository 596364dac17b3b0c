// Preset expansion: each call of a catalogue block that has a template is
// replaced by the statements of its template, with the template's own names
// prefixed and its `{{prop}}` slots filled from the call's arguments or the
// prop defaults.
import { map_node, type BlockError, type Node, type Statement } from "./ast";
import { BLOCKS, type BlockRecord, type PropRecord } from "./catalogue";
import { argument_problem, define, type StaticType } from "./check";
import { numStr } from "./library";
import { parse_block, parse_expression } from "./parse";
import { C } from "./texts";

type Blocks = ReadonlyMap<string, BlockRecord>;

export interface Expanded {
  fallback: string | null;
  statements: Statement[];
  errors: BlockError[];
  // A defect of a catalogue template: the whole program fails with this error.
  failed: BlockError | null;
}

const SLOT = "__slot_";
const PLACEHOLDER = /\{\{([A-Za-z_][A-Za-z0-9_]*)\}\}/g;

class TemplateDefect extends Error {}

// A default value as literals; anything else is null.
function literal(v: unknown): Node {
  if (typeof v === "number") return { type: "num", value: v };
  if (typeof v === "string") return { type: "str", value: v };
  if (typeof v === "boolean") return { type: "bool", value: v };
  if (Array.isArray(v)) return { type: "array", items: v.map(literal) };
  if (v && typeof v === "object")
    return { type: "object", entries: Object.entries(v).map(([key, x]) => ({ key, value: literal(x) })) };
  return { type: "null" };
}

function default_node(p: PropRecord, line: number): Node {
  if (p.type === "fn" && typeof p.default === "string") return parse_expression(p.default, line, true);
  return literal(p.default);
}

// The text a fallback placeholder takes for a given argument.
function slot_text(n: Node): string {
  if (n.type === "num") return numStr(n.value);
  if (n.type === "str") return n.value;
  if (n.type === "bool") return String(n.value);
  return "";
}

// The `fallback:` line of a raw template, read before slotting (inside a
// string literal a slot identifier would never be replaced).
function raw_fallback(text: string): string | null {
  const m = /^[ \t]*fallback[ \t]*:[ \t]*("(?:[^"\\\n]|\\.)*")[ \t]*$/m.exec(text);
  if (!m) return null;
  const n = parse_expression(m[1]);
  return n.type === "str" ? n.value : null;
}

// Renames the template's own names: references bound by an enclosing lambda
// parameter keep their name even when a template statement has the same one.
function prefix_names(
  n: Node,
  prefix: string,
  binds: ReadonlySet<string>,
  states: ReadonlySet<string>,
  bound: ReadonlySet<string> = new Set(),
): Node {
  switch (n.type) {
    case "ref":
      return binds.has(n.name) && !bound.has(n.name) ? { ...n, name: prefix + n.name } : n;
    case "var":
      return states.has(n.name) ? { ...n, name: prefix + n.name } : n;
    case "lambda":
      return { ...n, body: prefix_names(n.body, prefix, binds, states, new Set([...bound, n.param])) };
    default:
      return rebuild(n, (x) => prefix_names(x, prefix, binds, states, bound));
  }
}

// `n` with each direct child replaced by f(child).
function rebuild(n: Node, f: (x: Node) => Node): Node {
  switch (n.type) {
    case "array":
      return { ...n, items: n.items.map(f) };
    case "object":
      return { ...n, entries: n.entries.map((e) => ({ key: e.key, value: f(e.value) })) };
    case "unary":
      return { ...n, arg: f(n.arg) };
    case "binary":
      return { ...n, left: f(n.left), right: f(n.right) };
    case "ternary":
      return { ...n, cond: f(n.cond), yes: f(n.yes), no: f(n.no) };
    case "member":
      return { ...n, object: f(n.object) };
    case "index":
      return { ...n, object: f(n.object), index: f(n.index) };
    case "lambda":
      return { ...n, body: f(n.body) };
    case "call":
      return { ...n, args: n.args.map(f) };
    case "component":
      return { ...n, args: n.args.map((a) => ({ key: a.key, value: f(a.value) })) };
    case "action":
      return { ...n, steps: n.steps.map((s) => ({ ...s, args: s.args.map(f) })) };
    default:
      return n;
  }
}

function slotted_text(block: BlockRecord, text: string): string {
  return text.replace(PLACEHOLDER, (_m, name: string) => {
    if (!Object.hasOwn(block.props, name)) throw new TemplateDefect(C.unknownSlot(block.name, name));
    return SLOT + name;
  });
}

interface Use {
  line: number;
  names: Set<string>;
  env: Map<string, StaticType>;
  errors: BlockError[];
  inserted: Statement[];
  fallback: string | null | undefined;
}

function choose_prefix(base: string, names: ReadonlySet<string>): string {
  const taken = (p: string) => [...names].some((n) => n.startsWith(p));
  let prefix = base + "_";
  for (let k = 2; taken(prefix); k++) prefix = `${base}${k}_`;
  return prefix;
}

function expand_call(block: BlockRecord, call: Extract<Node, { type: "component" }>, base: string, use: Use): Node {
  const error = (message: string) => use.errors.push({ line: use.line, message });
  const order = Object.keys(block.props);
  const given = new Map<string, Node>();
  let positional = 0;
  for (const a of call.args) {
    const prop = a.key === null ? order[positional++] : Object.hasOwn(block.props, a.key) ? a.key : undefined;
    if (a.key !== null && prop === undefined) error(C.noProp(block.name, a.key));
    if (prop === undefined) continue;
    const problem = argument_problem(block, prop, a.value, use.env);
    if (problem) error(problem);
    else given.set(prop, a.value);
  }
  if (positional > order.length) error(C.tooManyPositional(block.name, order.length));

  const template = block.template!;
  let text: string;
  if (typeof template === "string") text = template;
  else {
    const dflt = String(block.props[template.by].default ?? "");
    const chosen = given.get(template.by);
    if (chosen && chosen.type !== "str") {
      error(C.choiceLiteral(block.name, template.by, dflt));
      given.delete(template.by);
    }
    const value = chosen?.type === "str" ? chosen.value : dflt;
    text = template.cases[Object.hasOwn(template.cases, value) ? value : dflt];
  }

  const parsed = parse_block(slotted_text(block, text), true);
  if (parsed.errors.length) throw new TemplateDefect(C.badTemplate(block.name, parsed.errors[0].message));
  const prefix = choose_prefix(base, use.names);
  const own = parsed.statements.filter((s) => s.kind !== "root");
  const binds = new Set(own.filter((s) => s.kind === "bind").map((s) => s.name));
  const states = new Set(own.filter((s) => s.kind === "state").map((s) => s.name));
  const none = new Set<string>();
  const slot_value = (name: string): Node => {
    const p = block.props[name];
    const arg = given.get(name) ?? default_node(p, use.line);
    // a lambda for an fn prop, given or by default, reads the preset's own state
    return p.type === "fn" ? prefix_names(arg, prefix, none, states) : arg;
  };
  const fill = (e: Node) =>
    map_node(prefix_names(e, prefix, binds, states), (x) =>
      x.type === "ref" && x.name.startsWith(SLOT) ? slot_value(x.name.slice(SLOT.length)) : x,
    );
  let root: Node = { type: "null" };
  for (const s of parsed.statements) {
    if (s.kind === "root") root = fill(s.expr);
    else {
      const name = prefix + s.name;
      use.names.add(name);
      use.inserted.push({ kind: s.kind, name, expr: fill(s.expr), line: use.line });
    }
  }
  if (use.fallback === null) {
    const raw = raw_fallback(text);
    if (raw !== null)
      use.fallback = raw.replace(PLACEHOLDER, (_m, name: string) =>
        Object.hasOwn(block.props, name) ? slot_text(slot_value(name)) : "",
      );
  }
  return root;
}

export function expand_program(
  fallback: string | null,
  statements: readonly Statement[],
  blocks: Blocks = BLOCKS,
): Expanded {
  const names = new Set(statements.map((s) => s.name));
  const env = new Map<string, StaticType>();
  const errors: BlockError[] = [];
  const out: Statement[] = [];
  let fb: string | null | undefined = fallback;
  for (const s of statements) {
    const use: Use = { line: s.line, names, env, errors, inserted: [], fallback: fb };
    try {
      const expr = map_node(s.expr, (n) => {
        const block = n.type === "component" ? blocks.get(n.name) : undefined;
        return block?.template !== undefined && n.type === "component" ? expand_call(block, n, s.name, use) : n;
      });
      for (const t of use.inserted) {
        out.push(t);
        define(env, t);
      }
      const stmt = { ...s, expr };
      out.push(stmt);
      define(env, stmt);
      fb = use.fallback;
    } catch (e) {
      if (!(e instanceof TemplateDefect)) throw e;
      return { fallback, statements: [], errors, failed: { line: s.line, message: e.message } };
    }
  }
  return { fallback: fb ?? null, statements: out, errors, failed: null };
}
