// Expressions of a running block program: a tree walk over the syntax tree,
// one budget step per node. Ordinary failures throw EvalFailure; a budget
// failure throws BudgetError and stops the whole pass or action.
import type { BinaryOp, Node } from "./ast";
import type { Budget } from "./budget";
import { BudgetError, call_library, is_library_name, type LibContext, type Value } from "./library";
import { E } from "./texts";
import {
  ActionValue,
  BindMarker,
  BlockValue,
  deep_equal,
  is_object,
  new_object,
  own,
  plus_text,
  type Scope,
  type Val,
} from "./value";

export class EvalFailure extends Error {
  constructor(message: string) {
    super(message);
    this.name = "EvalFailure";
  }
}

// The call that statement preparation puts where a `$variable` is given to a
// bind prop; no source can write this name.
export const BIND_CALL = "#bind";
export const query_name = (index: number) => `#q${index}`;

// What expressions read: the budget in force, the state variables and the
// bindings of the pass (while it runs, or of the last one). Lambdas keep the
// runtime, not a budget, so a lambda kept in state runs under the budget of
// whatever calls it.
export interface Runtime {
  budget: Budget;
  vars: Map<string, Val>;
  top: Map<string, Val>;
  lib: LibContext;
}

const truthy = (v: Val) => !(v === null || v === false || v === 0 || v === "");
const num = (v: Val): v is number => typeof v === "number";
const finite = (x: number): number | null => (Number.isFinite(x) ? x : null);

function lookup(name: string, scope: Scope, rt: Runtime): Val {
  for (let s = scope; s !== null; s = s.up) if (s.name === name) return s.value;
  return rt.top.get(name) ?? null;
}

function arithmetic(op: BinaryOp, a: Val, b: Val): Val {
  if (!num(a) || !num(b)) return null;
  switch (op) {
    case "-":
      return finite(a - b);
    case "*":
      return finite(a * b);
    case "/":
      return finite(a / b);
    case "%":
      return finite(a % b);
    case "**":
      return finite(a ** b);
    default:
      return finite(a + b);
  }
}

function compare(op: BinaryOp, a: Val, b: Val): Val {
  if (!((typeof a === "string" && typeof b === "string") || (num(a) && num(b)))) return null;
  switch (op) {
    case "<":
      return a < b;
    case "<=":
      return a <= b;
    case ">":
      return a > b;
    default:
      return a >= b;
  }
}

function binary(n: Extract<Node, { type: "binary" }>, scope: Scope, rt: Runtime): Val {
  const left = evaluate_node(n.left, scope, rt);
  if (n.op === "&&") return truthy(left) ? evaluate_node(n.right, scope, rt) : left;
  if (n.op === "||") return truthy(left) ? left : evaluate_node(n.right, scope, rt);
  const right = evaluate_node(n.right, scope, rt);
  switch (n.op) {
    case "==":
      return deep_equal(left, right, rt.budget);
    case "!=":
      return !deep_equal(left, right, rt.budget);
    case "<":
    case "<=":
    case ">":
    case ">=":
      return compare(n.op, left, right);
    case "+":
      if (typeof left === "string" || typeof right === "string") {
        const a = plus_text(left, rt.budget);
        const b = plus_text(right, rt.budget);
        rt.budget.text(a.length + b.length);
        return a + b;
      }
      return arithmetic(n.op, left, right);
    default:
      return arithmetic(n.op, left, right);
  }
}

function member(o: Val, name: string): Val {
  if (name === "length" && (Array.isArray(o) || typeof o === "string")) return o.length;
  return is_object(o) ? own(o, name) : null;
}

function index(o: Val, i: Val): Val {
  if (Array.isArray(o))
    return Number.isInteger(i) && (i as number) >= 0 && (i as number) < o.length ? o[i as number] : null;
  return is_object(o) && typeof i === "string" ? own(o, i) : null;
}

// A range whose span divided by its step (absolute, 1 when missing or 0) is over this is too big by itself.
const RANGE_SPAN = 5000;

function check_span(args: Val[]): void {
  const [a, b, step] = args;
  if (!num(a) || !num(b)) return;
  const by = num(step) && step !== 0 ? Math.abs(step) : 1;
  if (Math.abs(b - a) / by > RANGE_SPAN) throw new BudgetError();
}

function call(n: Extract<Node, { type: "call" }>, scope: Scope, rt: Runtime): Val {
  if (n.name === BIND_CALL) return new BindMarker((n.args[0] as { value: string }).value);
  const args = n.args.map((a) => evaluate_node(a, scope, rt));
  if (!is_library_name(n.name)) throw new EvalFailure(E.unknownFunction(n.name));
  if (n.name === "range") check_span(args);
  const result = call_library(n.name, args as Value[], rt.lib) as Val | undefined;
  // Range points: every item past the first of each range, summed over the pass or action.
  if ((n.name === "range" || n.name === "rand.seq") && Array.isArray(result) && result.length > 1)
    rt.budget.range(result.length - 1);
  return result === undefined ? null : result;
}

export function evaluate_node(n: Node, scope: Scope, rt: Runtime): Val {
  rt.budget.step();
  switch (n.type) {
    case "num":
    case "str":
    case "bool":
      return n.value;
    case "null":
      return null;
    case "var":
      return rt.vars.get(n.name) ?? null;
    case "ref":
      return lookup(n.name, scope, rt);
    case "array":
      return n.items.map((i) => evaluate_node(i, scope, rt));
    case "object": {
      const o = new_object();
      for (const e of n.entries) o[e.key] = evaluate_node(e.value, scope, rt);
      return o;
    }
    case "unary": {
      const v = evaluate_node(n.arg, scope, rt);
      return n.op === "!" ? !truthy(v) : num(v) ? -v : null;
    }
    case "binary":
      return binary(n, scope, rt);
    case "ternary":
      return truthy(evaluate_node(n.cond, scope, rt))
        ? evaluate_node(n.yes, scope, rt)
        : evaluate_node(n.no, scope, rt);
    case "member":
      return member(evaluate_node(n.object, scope, rt), n.name);
    case "index": {
      const o = evaluate_node(n.object, scope, rt);
      return index(o, evaluate_node(n.index, scope, rt));
    }
    case "lambda":
      return (...args: Val[]) =>
        evaluate_node(
          n.body,
          { name: n.param, value: args.length && args[0] !== undefined ? args[0] : null, up: scope },
          rt,
        );
    case "call":
      return call(n, scope, rt);
    case "component": {
      const positional: Val[] = [];
      const named = new_object();
      for (const a of n.args) {
        const v = evaluate_node(a.value, scope, rt);
        if (a.key === null) positional.push(v);
        else named[a.key] = v;
      }
      return new BlockValue(n.name, positional, named);
    }
    case "action":
      return new ActionValue(n.steps, scope);
  }
}

export { truthy };
