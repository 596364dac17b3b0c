// Values of a running block program, their clean form (what state, props and
// effects hold), deep equality and the two ways a value becomes text. Objects
// have no prototype, so `{"__proto__": 1}` is an ordinary field and
// `x.constructor` is not one. Every walk over a value is charged to a budget.
import type { Step } from "./ast";
import type { Budget } from "./budget";
import { numStr } from "./library";

// A binding scope of lambda parameters, innermost first.
export type Scope = { name: string; value: Val; up: Scope } | null;

export class BlockValue {
  constructor(
    readonly name: string,
    readonly positional: Val[],
    readonly named: Obj,
    // Set when the statement that made it failed: the message to draw.
    readonly failed: string | null = null,
  ) {}
}

export class ActionValue {
  constructor(
    readonly steps: readonly Step[],
    readonly scope: Scope,
  ) {}
}

// What a `$variable` given to a bind prop becomes.
export class BindMarker {
  constructor(readonly name: string) {}
}

export type Obj = { [key: string]: Val };
export type Fn = (...args: Val[]) => Val;
export type Val = null | number | string | boolean | Val[] | Obj | Fn | BlockValue | ActionValue | BindMarker;

// What leaves evaluation: in state, props and effects. `N` is the node record
// type when block values are drawn (tree building), never otherwise.
export type Clean<N = never> = null | number | string | boolean | Clean<N>[] | { [key: string]: Clean<N> } | N;

export const new_object = <T = Val>(): { [key: string]: T } => Object.create(null) as { [key: string]: T };

// A plain object: evaluation's own (no prototype) or, from outside (saved
// state, results, events), any object that is not an array.
export function is_object(v: unknown): v is Obj {
  return (
    typeof v === "object" &&
    v !== null &&
    !Array.isArray(v) &&
    !(v instanceof BlockValue) &&
    !(v instanceof ActionValue) &&
    !(v instanceof BindMarker)
  );
}

export const own = (o: Obj, key: string): Val => (Object.hasOwn(o, key) ? o[key] : null);

// Numbers that are integers stay, others keep 12 significant digits. A number
// that is exactly some k / 10^6 below 10^6 has at most 12 already.
export function clean_number(x: number): number | null {
  if (!Number.isFinite(x)) return null;
  if (Number.isInteger(x) || (Math.abs(x) < 1e6 && Math.round(x * 1e6) / 1e6 === x)) return x;
  return Number(x.toPrecision(12));
}

// The clean value; `block` turns a block value met at `path` into a node
// record (tree building), otherwise blocks become null. One step per visited
// element, and the text charge for every text met, so that any text later
// made of the clean value (JSON) is already paid for.
export function clean<N = never>(
  v: unknown,
  budget: Budget,
  block?: (b: BlockValue, path: string) => N,
  path = "",
): Clean<N> {
  budget.step();
  if (v === null || v === undefined) return null;
  switch (typeof v) {
    case "number":
      return clean_number(v);
    case "string":
      budget.text(v.length);
      return v;
    case "boolean":
      return v;
    case "object":
      break;
    default:
      return null;
  }
  if (Array.isArray(v)) return v.map((x, i) => clean(x, budget, block, block ? `${path}/${i}` : path));
  if (v instanceof BlockValue) return block ? block(v, path) : null;
  if (!is_object(v)) return null;
  const out = new_object<Clean<N>>();
  for (const k of Object.keys(v)) out[k] = clean((v as Obj)[k], budget, block, block ? `${path}/${k}` : path);
  return out;
}

// Equal primitives, arrays of equal length with equal items, objects with the
// same keys and equal values. Functions, blocks and actions equal only themselves.
export function deep_equal(a: Val, b: Val, budget: Budget): boolean {
  budget.step();
  if (a === b) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!deep_equal(a[i], b[i], budget)) return false;
    return true;
  }
  if (!is_object(a) || !is_object(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) if (!Object.hasOwn(b, k) || !deep_equal(a[k], b[k], budget)) return false;
  return true;
}

// JSON of the clean value (cleaning has paid for its size).
export const json_text = (v: Val, budget: Budget): string => JSON.stringify(clean(v, budget));

// The text of an operand of `+`: null is empty, numbers as the library writes
// them, arrays their items' texts joined by ",", objects JSON, anything else empty.
export function plus_text(v: Val, budget: Budget): string {
  if (typeof v === "string") return v;
  if (v === null) return "";
  if (typeof v === "number") return numStr(v);
  if (typeof v === "boolean") return v ? "true" : "false";
  if (Array.isArray(v)) {
    const parts: string[] = [];
    for (const x of v) {
      budget.step();
      const t = plus_text(x, budget);
      budget.text(t.length + 1);
      parts.push(t);
    }
    return parts.join(",");
  }
  if (is_object(v)) return json_text(v, budget);
  return "";
}

// The text of an effect's field: a text stays, null is empty, a number as the
// library writes it, anything else the JSON text of its clean value.
export function effect_text(v: Val, budget: Budget): string {
  if (typeof v === "string") return v;
  if (v === null) return "";
  if (typeof v === "number") return numStr(v);
  return json_text(v, budget);
}
