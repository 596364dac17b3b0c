// The pure core of live-interface blocks: the function library and the
// block-language parser. No React and no DOM: it runs in Node, Chromium and
// the program's web view alike.
export * from "./ast";
export * from "./library";
export { Lexer, ParseError, show_token, tokenize, type Token, type TokenKind } from "./lexer";
export { MAX_DEPTH, parse_block, parse_expression } from "./parse";
export { print_node, print_string } from "./print";
export { looks_like_start, split_statements, type Piece } from "./split";
export * from "./texts";
export * from "./catalogue";
export { argument_problem, check_program, fits, static_type, type StaticType } from "./check";
export { arg_props, correct_program, resolve_block, type Corrected } from "./correct";
export { expand_program, type Expanded } from "./expand";
export { near_miss, osa_distance } from "./near";
export { MAX_LIST, check_block, type CheckedBlock } from "./pipeline";
export { Budget, MAX_NODES, MAX_PENDING, PASS_MS, PASS_STEPS, RANGE_POINTS, type Clock } from "./budget";
export { ActionValue, BindMarker, BlockValue, clean, type Clean, type Val } from "./value";
export { error_node, type UiNode } from "./tree";
export {
  compile_block,
  deliver_result,
  evaluate,
  fire_action,
  set_state,
  state_snapshot,
  take_effects,
  visible_errors,
  type CompileOptions,
  type Effect,
  type QueryRecord,
  type QueryValue,
  type UiProgram,
} from "./program";
export { block_fallback_text, has_ui_fence, split_reply, type ReplyPart } from "./split_reply";
