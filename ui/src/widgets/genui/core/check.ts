// Static checks of a corrected and expanded program: every block, prop,
// variable, reference and function against the catalogue and the function
// library. Each problem is an error with its statement's line; nothing here
// stops evaluation.
import type { BlockError, Node, Statement } from "./ast";
import { BLOCKS, type BlockRecord, type PropType } from "./catalogue";
import { arg_props } from "./correct";
import { is_library_name } from "./library";
import { C } from "./texts";

export type StaticType = PropType | "null" | "unknown";
export type TypeEnv = ReadonlyMap<string, StaticType>;

const COMPARISONS = new Set(["==", "!=", "<", "<=", ">", ">="]);

// The type an expression is known to have before it runs; `env` holds the
// types of the names defined so far (state variables as "$name").
export function static_type(n: Node, env: TypeEnv): StaticType {
  switch (n.type) {
    case "num":
      return "number";
    case "str":
      return "string";
    case "bool":
      return "bool";
    case "null":
      return "null";
    case "array":
      return "array";
    case "object":
      return "object";
    case "component":
      return "node";
    case "action":
      return "action";
    case "lambda":
      return "fn";
    case "unary":
      return n.op === "!" ? "bool" : "number";
    case "binary":
      if (COMPARISONS.has(n.op)) return "bool";
      return n.op === "+" || n.op === "&&" || n.op === "||" ? "unknown" : "number";
    case "ref":
      return env.get(n.name) ?? "unknown";
    case "var":
      return env.get("$" + n.name) ?? "unknown";
    default:
      return "unknown";
  }
}

const ACCEPTS: Readonly<Record<PropType, readonly StaticType[]>> = {
  number: ["number"],
  string: ["string", "number"],
  color: ["string", "number"],
  date: ["string", "number"],
  bool: ["bool"],
  array: ["array"],
  object: ["object"],
  node: ["node"],
  nodes: ["array", "node"],
  action: ["action"],
  fn: ["fn"],
};

export const fits = (prop: PropType, t: StaticType): boolean =>
  t === "unknown" || t === "null" || ACCEPTS[prop].includes(t);

// What is wrong with one argument given for `prop`, or null.
export function argument_problem(block: BlockRecord, prop: string, value: Node, env: TypeEnv): string | null {
  const p = block.props[prop];
  if (p.bind) return value.type === "var" ? null : C.bindOnly(block.name, prop);
  if (!fits(p.type, static_type(value, env))) return C.wrongType(block.name, prop, p.type);
  if (p.enum && value.type === "str" && !p.enum.includes(value.value))
    return C.notInEnum(block.name, prop, p.enum, value.value);
  return null;
}

interface Scope {
  env: TypeEnv;
  params: ReadonlySet<string>;
  step: boolean;
}

function check_node(n: Node, scope: Scope, blocks: ReadonlyMap<string, BlockRecord>, error: (m: string) => void): void {
  const walk = (x: Node, s: Scope = scope) => check_node(x, s, blocks, error);
  switch (n.type) {
    case "var":
      if (n.name === "event") {
        if (!scope.step) error(C.eventOutside);
      } else if (!scope.env.has("$" + n.name)) error(C.undefinedVar(n.name));
      return;
    case "ref":
      if (!scope.params.has(n.name) && !scope.env.has(n.name)) error(C.undefinedRef(n.name));
      return;
    case "lambda":
      walk(n.body, { ...scope, params: new Set([...scope.params, n.param]) });
      return;
    case "call":
      if (!is_library_name(n.name)) error(C.unknownFunction(n.name));
      n.args.forEach((a) => walk(a));
      return;
    case "action":
      for (const s of n.steps) {
        if (s.name === "Set") {
          const target = s.args[0];
          if (target?.type !== "var") error(C.setTarget);
          else if (target.name === "event") error(C.setEvent);
        }
        s.args.forEach((a) => walk(a, { ...scope, step: true }));
      }
      return;
    case "component": {
      const block = blocks.get(n.name);
      if (!block) error(C.unknownBlock(n.name));
      else {
        const props = arg_props(block, n.args);
        const positional = n.args.filter((a) => a.key === null).length;
        const count = Object.keys(block.props).length;
        n.args.forEach((a, i) => {
          if (a.key !== null && props[i] === null) error(C.noProp(block.name, a.key));
          const problem = props[i] === null ? null : argument_problem(block, props[i]!, a.value, scope.env);
          if (problem) error(problem);
        });
        if (positional > count) error(C.tooManyPositional(block.name, count));
        for (const [name, p] of Object.entries(block.props))
          if (p.required && !props.includes(name)) error(C.missingProp(block.name, name));
      }
      n.args.forEach((a) => walk(a.value));
      return;
    }
    case "array":
      n.items.forEach((x) => walk(x));
      return;
    case "object":
      n.entries.forEach((e) => walk(e.value));
      return;
    case "unary":
      walk(n.arg);
      return;
    case "binary":
      walk(n.left);
      walk(n.right);
      return;
    case "ternary":
      walk(n.cond);
      walk(n.yes);
      walk(n.no);
      return;
    case "member":
      walk(n.object);
      return;
    case "index":
      walk(n.object);
      walk(n.index);
      return;
    default:
      return;
  }
}

// The environment after each statement: names with the type of their expression.
export function define(env: Map<string, StaticType>, s: Statement): void {
  env.set(s.kind === "state" ? "$" + s.name : s.name, static_type(s.expr, env));
}

export function check_program(
  statements: readonly Statement[],
  blocks: ReadonlyMap<string, BlockRecord> = BLOCKS,
): BlockError[] {
  const errors: BlockError[] = [];
  const env = new Map<string, StaticType>();
  for (const s of statements) {
    const error = (message: string) => errors.push({ line: s.line, message });
    if (s.kind === "state" && s.name === "event") error(C.eventState);
    check_node(s.expr, { env, params: new Set(), step: false }, blocks, error);
    define(env, s);
  }
  if (!statements.some((s) => s.kind === "root")) errors.push({ line: 1, message: C.noRoot });
  return errors;
}
