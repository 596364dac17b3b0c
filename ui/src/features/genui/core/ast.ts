// The syntax tree of block programs. Nodes are immutable; later stages rebuild
// a tree with map_node.

export type Node =
  | { type: "num"; value: number }
  | { type: "str"; value: string }
  | { type: "bool"; value: boolean }
  | { type: "null" }
  | { type: "var"; name: string }
  | { type: "ref"; name: string }
  | { type: "array"; items: Node[] }
  | { type: "object"; entries: { key: string; value: Node }[] }
  | { type: "unary"; op: "-" | "!"; arg: Node }
  | { type: "binary"; op: BinaryOp; left: Node; right: Node }
  | { type: "ternary"; cond: Node; yes: Node; no: Node }
  | { type: "member"; object: Node; name: string }
  | { type: "index"; object: Node; index: Node }
  | { type: "lambda"; param: string; body: Node }
  | { type: "call"; name: string; args: Node[] }
  | { type: "component"; name: string; args: { key: string | null; value: Node }[] }
  | { type: "action"; steps: Step[] };

export type BinaryOp = "||" | "&&" | "==" | "!=" | "<" | "<=" | ">" | ">=" | "+" | "-" | "*" | "/" | "%" | "**";

export type StepName = "Set" | "Ask" | "Do" | "Open" | "Query";
export const STEP_NAMES: readonly StepName[] = ["Set", "Ask", "Do", "Open", "Query"];

export interface Step {
  name: StepName;
  args: Node[];
  line: number;
}

export interface Statement {
  kind: "state" | "root" | "bind";
  name: string;
  expr: Node;
  line: number;
}

export interface BlockError {
  line: number;
  message: string;
}

export interface ParsedBlock {
  fallback: string | null;
  statements: Statement[];
  errors: BlockError[];
  pending: boolean;
}

// Rebuilds a tree children first: each node, with its children already mapped, is handed to `f`.
export function map_node(node: Node, f: (n: Node) => Node): Node {
  const m = (n: Node) => map_node(n, f);
  switch (node.type) {
    case "array":
      return f({ ...node, items: node.items.map(m) });
    case "object":
      return f({ ...node, entries: node.entries.map((e) => ({ key: e.key, value: m(e.value) })) });
    case "unary":
      return f({ ...node, arg: m(node.arg) });
    case "binary":
      return f({ ...node, left: m(node.left), right: m(node.right) });
    case "ternary":
      return f({ ...node, cond: m(node.cond), yes: m(node.yes), no: m(node.no) });
    case "member":
      return f({ ...node, object: m(node.object) });
    case "index":
      return f({ ...node, object: m(node.object), index: m(node.index) });
    case "lambda":
      return f({ ...node, body: m(node.body) });
    case "call":
      return f({ ...node, args: node.args.map(m) });
    case "component":
      return f({ ...node, args: node.args.map((a) => ({ key: a.key, value: m(a.value) })) });
    case "action":
      return f({ ...node, steps: node.steps.map((s) => ({ ...s, args: s.args.map(m) })) });
    default:
      return f(node);
  }
}

// Binding levels of the binary operators, loosest first (the ternary is level
// 0, "**" is read with the prefixes); the parser and the printer share them.
export const BINARY_LEVEL: Readonly<Record<string, number>> = {
  "||": 1,
  "&&": 2,
  "==": 3,
  "!=": 3,
  "<": 4,
  "<=": 4,
  ">": 4,
  ">=": 4,
  "+": 5,
  "-": 5,
  "*": 6,
  "/": 6,
  "%": 6,
};
