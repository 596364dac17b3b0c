// What runs between parsing and evaluation, always in this order:
// auto-correction, preset expansion, static checks.
import type { BlockError, ParsedBlock, Statement } from "./ast";
import { BLOCKS, type BlockRecord } from "./catalogue";
import { check_program } from "./check";
import { correct_program } from "./correct";
import { expand_program } from "./expand";

export const MAX_LIST = 200;

export interface CheckedBlock {
  fallback: string | null;
  statements: Statement[];
  // Parse and preset-argument errors, then the correction notes, then the
  // static-check errors, cut to the first MAX_LIST.
  list: BlockError[];
  // A catalogue template is broken: nothing of the program can be drawn.
  failed: boolean;
}

export function check_block(parsed: ParsedBlock, blocks: ReadonlyMap<string, BlockRecord> = BLOCKS): CheckedBlock {
  const corrected = correct_program(parsed.fallback, parsed.statements, blocks);
  const expanded = expand_program(corrected.fallback, corrected.statements, blocks);
  if (expanded.failed)
    return {
      fallback: corrected.fallback,
      statements: [],
      list: [...parsed.errors, expanded.failed].slice(0, MAX_LIST),
      failed: true,
    };
  const list = [
    ...parsed.errors,
    ...expanded.errors,
    ...corrected.notes,
    ...check_program(expanded.statements, blocks),
  ];
  return { fallback: expanded.fallback, statements: expanded.statements, list: list.slice(0, MAX_LIST), failed: false };
}
