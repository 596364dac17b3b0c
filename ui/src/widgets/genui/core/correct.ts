// Auto-correction of a parsed program: block names, prop names and prop values
// mapped onto the catalogue where the intent is unambiguous, a missing
// fallback and root filled in. Every change becomes a note.
import { map_node, type BlockError, type Node, type Statement } from "./ast";
import { BLOCKS, CATALOGUE, type BlockRecord } from "./catalogue";
import { is_library_name } from "./library";
import { near_miss, same_ignoring_case } from "./near";
import { C, FIXED } from "./texts";

type Blocks = ReadonlyMap<string, BlockRecord>;
type Arg = { key: string | null; value: Node };

export interface Corrected {
  fallback: string | null;
  statements: Statement[];
  notes: BlockError[];
}

const ALIASES = CATALOGUE.aliases;
const lookup = (table: Readonly<Record<string, readonly string[]>>, word: string): readonly string[] =>
  Object.hasOwn(table, word) ? table[word] : [];

// How many of the call's named keys lead to a prop of `block`, directly or through a prop alias.
function coverage(block: BlockRecord, keys: string[]): number {
  const has = (p: string) => Object.hasOwn(block.props, p);
  return keys.filter((k) => has(k) || lookup(ALIASES.props, k.toLowerCase()).some(has)).length;
}

// Block-name steps 1-3, and the near-miss step when `near` is set.
export function resolve_block(name: string, keys: string[], blocks: Blocks, near: boolean): string | null {
  if (blocks.has(name)) return name;
  const ci = same_ignoring_case(name, blocks.keys());
  if (ci) return ci;
  const candidates = lookup(ALIASES.components, name.toLowerCase()).filter((c) => blocks.has(c));
  if (candidates.length) {
    let best = candidates[0];
    for (const c of candidates.slice(1))
      if (coverage(blocks.get(c)!, keys) > coverage(blocks.get(best)!, keys)) best = c;
    return best;
  }
  return near ? near_miss(name, blocks.keys()) : null;
}

// The prop each argument goes to: named ones by key, positional ones in catalogue order.
export function arg_props(block: BlockRecord, args: readonly Arg[]): (string | null)[] {
  const order = Object.keys(block.props);
  let pos = 0;
  return args.map((a) => (a.key === null ? (order[pos++] ?? null) : Object.hasOwn(block.props, a.key) ? a.key : null));
}

const text_block = (value: string): Node => ({
  type: "component",
  name: "Text",
  args: [{ key: null, value: { type: "str", value } }],
});

// The text of a Quiz answer as an option index, or null.
function quiz_answer(text: string, args: readonly Arg[]): number | null {
  const named = args.find((a) => a.key === "options");
  const options = named ? named.value : args.filter((a) => a.key === null)[1]?.value;
  if (options?.type !== "array") return null;
  const t = text.trim();
  const at = options.items.findIndex((o) => o.type === "str" && o.value === t);
  if (at >= 0) return at;
  if (/^[A-Z]$/.test(t) && t.charCodeAt(0) - 65 < options.items.length) return t.charCodeAt(0) - 65;
  return null;
}

function fix_value(block: BlockRecord, prop: string, value: Node, args: readonly Arg[], changes: string[]): Node {
  const p = block.props[prop];
  if (value.type === "str") {
    const text = value.value;
    if (p.type === "node" || p.type === "nodes") {
      changes.push(C.wrappedText(prop, text));
      return text_block(text);
    }
    if (p.type === "number") {
      const t = text.trim();
      const n = Number(t);
      if (t !== "" && Number.isFinite(n)) {
        changes.push(C.value(prop, text, n));
        return { type: "num", value: n };
      }
      if (block.name === "Quiz" && prop === "answer") {
        const i = quiz_answer(text, args);
        if (i !== null) {
          changes.push(C.value(prop, text, i));
          return { type: "num", value: i };
        }
      }
    }
    if (p.enum && !p.enum.includes(text)) {
      const values = p.enum;
      const to =
        same_ignoring_case(text, values) ??
        lookup(ALIASES.values, text.toLowerCase()).find((v) => values.includes(v)) ??
        near_miss(text, values);
      if (to !== null) {
        changes.push(C.value(prop, text, to));
        return { type: "str", value: to };
      }
    }
  } else if (value.type === "array" && p.type === "nodes" && value.items.some((i) => i.type === "str")) {
    changes.push(C.wrappedItems(prop));
    return { ...value, items: value.items.map((i) => (i.type === "str" ? text_block(i.value) : i)) };
  }
  return value;
}

// Prop names, then values, of one resolved block; the changes go to `notes`.
function fix_args(block: BlockRecord, args: Arg[], note: (m: string) => void): Arg[] {
  const props = Object.keys(block.props);
  const given = new Set(arg_props(block, args).filter((p) => p !== null));
  const changes: string[] = [];
  const removed: string[] = [];
  const renamed: Arg[] = [];
  for (const a of args) {
    if (a.key === null || Object.hasOwn(block.props, a.key)) {
      renamed.push(a);
      continue;
    }
    const free = props.filter((p) => !given.has(p));
    const to =
      same_ignoring_case(a.key, free) ??
      lookup(ALIASES.props, a.key.toLowerCase()).find((p) => free.includes(p)) ??
      near_miss(
        a.key,
        free.filter((p) => p.length >= 3),
      );
    if (to === null) {
      removed.push(a.key);
      continue;
    }
    given.add(to);
    changes.push(C.renamed(a.key, to));
    renamed.push({ key: to, value: a.value });
  }
  const targets = arg_props(block, renamed);
  const out = renamed.map((a, i) => {
    const prop = targets[i];
    return prop === null ? a : { key: a.key, value: fix_value(block, prop, a.value, renamed, changes) };
  });
  if (changes.length) note(C.params(block.name, changes));
  if (removed.length) note(C.removed(block.name, removed));
  return out;
}

function correct_node(expr: Node, blocks: Blocks, note: (m: string) => void): Node {
  return map_node(expr, (n) => {
    let name: string;
    let args: Arg[];
    let near: boolean;
    if (n.type === "component") {
      [name, args, near] = [n.name, n.args, /^[A-Z]/.test(n.name)];
    } else if (n.type === "call" && !n.name.includes(".") && !is_library_name(n.name)) {
      [name, args, near] = [n.name, n.args.map((value) => ({ key: null, value })), false];
    } else return n;
    const keys = args.filter((a) => a.key !== null).map((a) => a.key!);
    const to = resolve_block(name, keys, blocks, near);
    if (to === null) return n;
    if (to !== name) note(C.renamed(name, to));
    return { type: "component", name: to, args: fix_args(blocks.get(to)!, args, note) };
  });
}

// The text argument of a Heading or Text block, when it is a non-blank literal.
function literal_text(n: Node): string | null {
  if (n.type !== "component") return null;
  const a = n.args.find((x) => x.key === "text") ?? n.args.find((x) => x.key === null);
  return a?.value.type === "str" && a.value.value.trim() !== "" ? a.value.value : null;
}

function first_text(statements: readonly Statement[], block: string): string | null {
  for (const s of statements) {
    let found: string | null = null;
    map_node(s.expr, (n) => {
      if (found === null && n.type === "component" && n.name === block) found = literal_text(n);
      return n;
    });
    if (found !== null) return found;
  }
  return null;
}

export function correct_program(
  fallback: string | null,
  statements: readonly Statement[],
  blocks: Blocks = BLOCKS,
): Corrected {
  const notes: BlockError[] = [];
  const out = statements.map((s) => {
    const expr = correct_node(s.expr, blocks, (m) => notes.push({ line: s.line, message: FIXED + m }));
    return { ...s, expr };
  });
  if (fallback === null) {
    const heading = first_text(out, "Heading");
    const text = heading === null ? first_text(out, "Text") : null;
    if (heading !== null) notes.push({ line: 1, message: FIXED + C.fallbackHeading(heading) });
    else if (text !== null) notes.push({ line: 1, message: FIXED + C.fallbackText(text) });
    fallback = heading ?? text;
  }
  if (!out.some((s) => s.kind === "root")) {
    const last = [...out].reverse().find((s) => s.kind === "bind" && s.expr.type === "component");
    if (last) {
      out.push({ kind: "root", name: "root", expr: { type: "ref", name: last.name }, line: last.line });
      notes.push({ line: last.line, message: FIXED + C.rootAdded(last.name) });
    }
  }
  return { fallback, statements: out, notes };
}
