// What the block host asks of a compiled block program. The host never looks
// inside a program: it compiles, draws the node tree, hands inputs and taps in
// and takes the effects out, all through this record.
import { check_block, parse_block, type BlockError } from "../core";

// A node of the drawn tree.
export interface UiNode {
  id: string;
  type: string;
  props: Record<string, unknown>;
  children: UiNode[];
  bind?: Record<string, string>;
  actions?: Record<string, string>;
  confirm?: Record<string, boolean>;
  error?: string;
}

export type Effect =
  | { id: string; kind: "ask"; text: string; values: Record<string, unknown> }
  | { id: string; kind: "do"; tool: string; args: Record<string, unknown> }
  | { id: string; kind: "open"; target: string }
  | { id: string; kind: "query"; name: string; args: Record<string, unknown>; into?: string };

export interface QueryResult {
  status: "ok" | "error";
  data?: unknown;
  error?: string;
}

export interface Engine<P = unknown> {
  compile(source: string, final: boolean, saved: Record<string, unknown>, tz: string | undefined): P;
  tree(p: P): UiNode | null;
  set_state(p: P, name: string, value: unknown): void;
  fire_action(p: P, action: string, event: unknown, byUser: boolean): Effect[];
  deliver_result(p: P, effect: string, result: QueryResult): void;
  take_effects(p: P): Effect[];
  state_snapshot(p: P): Record<string, unknown>;
  visible_errors(p: P): BlockError[];
  // The block's fallback sentence as the parser read it (null when it has none).
  fallback(p: P): string | null;
  // The line of the statement that binds `name`, when there is one.
  line_of(p: P, name: string): number | null;
}

// Reads and checks a block without evaluating it: nothing is ever drawn, so a
// finished block shows its fallback panel with what the checks found.
interface Checked {
  fallback: string | null;
  errors: BlockError[];
  lines: Map<string, number>;
}

export const checkOnlyEngine: Engine<Checked> = {
  compile(source, final) {
    const parsed = parse_block(source, final);
    const checked = check_block(parsed);
    return {
      fallback: checked.fallback ?? parsed.fallback,
      errors: checked.list,
      lines: new Map(parsed.statements.map((s) => [s.name, s.line])),
    };
  },
  tree: () => null,
  set_state: () => {},
  fire_action: () => [],
  deliver_result: () => {},
  take_effects: () => [],
  state_snapshot: () => ({}),
  visible_errors: (p) => p.errors,
  fallback: (p) => p.fallback,
  line_of: (p, name) => p.lines.get(name) ?? null,
};
