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
// A node whose children all map to themselves is handed over as it is, so a pass that changes
// little copies little.
export function map_node(node: Node, f: (n: Node) => Node): Node {
  const m = (n: Node) => map_node(n, f);
  const list = <T>(xs: T[], g: (x: T) => T): T[] => {
    let out: T[] | null = null;
    for (let i = 0; i < xs.length; i++) {
      const y = g(xs[i]);
      if (out === null && y !== xs[i]) out = xs.slice(0, i);
      if (out !== null) out.push(y);
    }
    return out ?? xs;
  };
  const entry = <T extends { value: Node }>(e: T): T => {
    const value = m(e.value);
    return value === e.value ? e : { ...e, value };
  };
  switch (node.type) {
    case "array": {
      const items = list(node.items, m);
      return f(items === node.items ? node : { ...node, items });
    }
    case "object": {
      const entries = list(node.entries, entry);
      return f(entries === node.entries ? node : { ...node, entries });
    }
    case "unary": {
      const arg = m(node.arg);
      return f(arg === node.arg ? node : { ...node, arg });
    }
    case "binary": {
      const [left, right] = [m(node.left), m(node.right)];
      return f(left === node.left && right === node.right ? node : { ...node, left, right });
    }
    case "ternary": {
      const [cond, yes, no] = [m(node.cond), m(node.yes), m(node.no)];
      return f(cond === node.cond && yes === node.yes && no === node.no ? node : { ...node, cond, yes, no });
    }
    case "member": {
      const object = m(node.object);
      return f(object === node.object ? node : { ...node, object });
    }
    case "index": {
      const [object, index] = [m(node.object), m(node.index)];
      return f(object === node.object && index === node.index ? node : { ...node, object, index });
    }
    case "lambda": {
      const body = m(node.body);
      return f(body === node.body ? node : { ...node, body });
    }
    case "call": {
      const args = list(node.args, m);
      return f(args === node.args ? node : { ...node, args });
    }
    case "component": {
      const args = list(node.args, entry);
      return f(args === node.args ? node : { ...node, args });
    }
    case "action": {
      const steps = list(node.steps, (s) => {
        const args = list(s.args, m);
        return args === s.args ? s : { ...s, args };
      });
      return f(steps === node.steps ? node : { ...node, steps });
    }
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
