// What the block host asks of a compiled block program. The host never looks
// inside a program: it compiles, draws the node tree, hands inputs and taps in
// and takes the effects out, all through this record.
import {
  compile_block,
  deliver_result,
  fire_action,
  set_state,
  state_snapshot,
  take_effects,
  visible_errors,
  type BlockError,
  type Effect,
  type UiNode,
  type UiProgram,
} from "../core";

export type { Effect, UiNode };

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

// The block core's evaluator.
export const evaluatorEngine: Engine<UiProgram> = {
  compile: (source, final, saved, tz) => compile_block(source, final, saved, tz === undefined ? {} : { tz }),
  tree: (p) => p.tree,
  set_state: (p, name, value) => void set_state(p, name, value),
  fire_action: (p, action, event, byUser) => fire_action(p, action, event, byUser),
  deliver_result: (p, effect, result) => void deliver_result(p, effect, result),
  take_effects: (p) => take_effects(p),
  state_snapshot: (p) => state_snapshot(p),
  visible_errors: (p) => visible_errors(p),
  fallback: (p) => p.fallback,
  line_of: (p, name) => p.statements.find((s) => s.name === name)?.line ?? null,
};
