// Runs the shared tables and reports what the core gave, in a form that is
// the same JSON in every engine; compare_results tells two such reports apart.
import { describe_node } from "./describe";
import { LIBRARY_ROWS, NOW, ZONE_ROWS } from "./library_rows";
import { EXPRESSION_ROWS, PROGRAM_ROWS } from "./eval_rows";
import { PARSE_ROWS } from "./parser_rows";
import { LIBRARY, type LibContext, type Value } from "../library";
import { parse_block } from "../parse";
import { Budget } from "../budget";
import { compile_block, state_snapshot, visible_errors } from "../program";
import { clean } from "../value";

export interface ParseSummary {
  out: string[];
  errors: [number, string][];
  pending: boolean;
  fallback: string | null;
}

export const lib_context = (tz = "Asia/Shanghai"): LibContext => ({ tz, now: () => NOW });

export function run_library(name: string, args: Value[], tz?: string): Value | { throws: string } {
  try {
    return LIBRARY[name](args, lib_context(tz));
  } catch (e) {
    return { throws: (e as Error).message };
  }
}

export function summarize(src: string, final: boolean): ParseSummary {
  const r = parse_block(src, final);
  return {
    out: r.statements.map((s) => `${s.kind} ${s.name} = ${describe_node(s.expr)}`),
    errors: r.errors.map((e) => [e.line, e.message]),
    pending: r.pending,
    fallback: r.fallback,
  };
}

const still = { clock: () => 0, now: () => NOW };

// The clean value of `x = <expr>` and the evaluation errors.
export function evaluate_expression(expr: string) {
  const p = compile_block(`x = ${expr}`, true, {}, still);
  return { value: clean(p.top.get("x") ?? null, new Budget(still.clock)), errors: p.evalErrors };
}

export function summarize_program(src: string) {
  const p = compile_block(src, true, {}, still);
  return { tree: p.tree, errors: visible_errors(p), state: state_snapshot(p) };
}

export function run_tables() {
  const map = <R, T>(groups: Record<string, R[]>, f: (r: R) => T) =>
    Object.fromEntries(Object.entries(groups).map(([g, rows]) => [g, rows.map(f)]));
  return {
    library: map(LIBRARY_ROWS, ([name, args]) => run_library(name, args)),
    zones: ZONE_ROWS.map(([zone]) => run_library("date.now", [], zone)),
    parse: map(PARSE_ROWS, (row) => summarize(row.src, row.final ?? true)),
    expressions: EXPRESSION_ROWS.map(([expr]) => evaluate_expression(expr)),
    programs: PROGRAM_ROWS.map(([src]) => summarize_program(src)),
  };
}

// The places where two reports differ: numbers may differ by a relative 1e-12
// (the engines' Math functions are not exactly specified), nothing else may.
export function compare_results(a: unknown, b: unknown, path = "", out: string[] = []): string[] {
  if (typeof a === "number" && typeof b === "number") {
    if (!(Math.abs(a - b) <= 1e-12 * Math.max(Math.abs(a), Math.abs(b)))) out.push(`${path}: ${a} != ${b}`);
  } else if (Array.isArray(a) && Array.isArray(b)) {
    if (a.length !== b.length) out.push(`${path}: length ${a.length} != ${b.length}`);
    else a.forEach((x, i) => compare_results(x, b[i], `${path}[${i}]`, out));
  } else if (a && b && typeof a === "object" && typeof b === "object") {
    const ka = Object.keys(a);
    const kb = Object.keys(b);
    if (ka.join() !== kb.join()) out.push(`${path}: keys ${ka} != ${kb}`);
    else for (const k of ka) compare_results((a as never)[k], (b as never)[k], `${path}.${k}`, out);
  } else if (a !== b) out.push(`${path}: ${JSON.stringify(a)} != ${JSON.stringify(b)}`);
  return out;
}
