// Source text of a syntax tree that parses back to the same tree, with only
// the parentheses that precedence needs.
import { BINARY_LEVEL, type Node } from "./ast";

const UNARY = 7;
const POWER = 8;
const POSTFIX = 9;
const PRIMARY = 10;

const NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

function level(n: Node): number {
  switch (n.type) {
    case "ternary":
      return 0;
    case "binary":
      return n.op === "**" ? POWER : BINARY_LEVEL[n.op];
    case "unary":
      return UNARY;
    case "member":
    case "index":
      return POSTFIX;
    case "lambda":
      return -1;
    default:
      return PRIMARY;
  }
}

export function print_string(s: string): string {
  return (
    '"' +
    s.replace(/[\\"\n\t\r]/g, (c) => ({ "\\": "\\\\", '"': '\\"', "\n": "\\n", "\t": "\\t", "\r": "\\r" })[c]!) +
    '"'
  );
}

// `n` printed where at least `min` is needed.
function at(n: Node, min: number): string {
  const s = print_node(n);
  return level(n) < min ? `(${s})` : s;
}

// An argument or array item: lambdas stand here bare.
const item = (n: Node) => (n.type === "lambda" ? print_node(n) : at(n, 0));

export function print_node(n: Node): string {
  switch (n.type) {
    case "num":
      return String(n.value);
    case "str":
      return print_string(n.value);
    case "bool":
      return String(n.value);
    case "null":
      return "null";
    case "var":
      return "$" + n.name;
    case "ref":
      return n.name;
    case "array":
      return `[${n.items.map(item).join(", ")}]`;
    case "object":
      return `{${n.entries.map((e) => `${NAME.test(e.key) ? e.key : print_string(e.key)}: ${at(e.value, 0)}`).join(", ")}}`;
    case "unary":
      return n.op + at(n.arg, UNARY);
    case "binary": {
      if (n.op === "**") return `${at(n.left, POSTFIX)} ** ${at(n.right, UNARY)}`;
      const l = BINARY_LEVEL[n.op];
      return `${at(n.left, l)} ${n.op} ${at(n.right, l + 1)}`;
    }
    case "ternary":
      return `${at(n.cond, 1)} ? ${at(n.yes, 0)} : ${at(n.no, 0)}`;
    case "member":
      return `${at(n.object, POSTFIX)}.${n.name}`;
    case "index":
      return `${at(n.object, POSTFIX)}[${at(n.index, 0)}]`;
    case "lambda":
      return `${n.param} => ${at(n.body, 0)}`;
    case "call":
      return `${n.name}(${n.args.map(item).join(", ")})`;
    case "component":
      return `${n.name}(${n.args.map((a) => (a.key === null ? "" : a.key + ": ") + item(a.value)).join(", ")})`;
    case "action":
      return `Action([${n.steps.map((s) => `@${s.name}(${s.args.map(item).join(", ")})`).join(", ")}])`;
  }
}
