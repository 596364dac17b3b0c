// A compact, fully bracketed text of a syntax tree, so that a table row shows
// how an expression grouped: (- (** 2 2)) is the negation of a power.
import type { Node } from "../ast";

export function describe_node(n: Node): string {
  const all = (ns: Node[]) => ns.map((x) => " " + describe_node(x)).join("");
  switch (n.type) {
    case "num":
    case "bool":
      return String(n.value);
    case "str":
      return JSON.stringify(n.value);
    case "null":
      return "null";
    case "var":
      return "$" + n.name;
    case "ref":
      return n.name;
    case "array":
      return `[${n.items.map(describe_node).join(" ")}]`;
    case "object":
      return `{${n.entries.map((e) => `${JSON.stringify(e.key)}: ${describe_node(e.value)}`).join(", ")}}`;
    case "unary":
      return `(${n.op}${all([n.arg])})`;
    case "binary":
      return `(${n.op}${all([n.left, n.right])})`;
    case "ternary":
      return `(?${all([n.cond, n.yes, n.no])})`;
    case "member":
      return `(.${all([n.object])} ${n.name})`;
    case "index":
      return `([]${all([n.object, n.index])})`;
    case "lambda":
      return `(=> ${n.param}${all([n.body])})`;
    case "call":
      return `(call ${n.name}${all(n.args)})`;
    case "component":
      return `(${n.name}${n.args.map((a) => " " + (a.key === null ? "" : a.key + "=") + describe_node(a.value)).join("")})`;
    case "action":
      return `(Action${n.steps.map((s) => ` (@${s.name}${all(s.args)})@${s.line}`).join("")})`;
  }
}
