// The fixed budget of one evaluation pass or one action. Everything that can
// grow with a program's data is charged here, so that a bad or huge program
// ends in TOO_BIG instead of stalling the page:
//  - one step per evaluated expression node, and one per element that
//    cleaning, deep equality or value-to-text visits (shared sub-arrays are
//    paid for at every visit, so they cannot clean to 10^10 items);
//  - one step per 64 characters of text produced;
//  - range points: the items past the first of every `range` and `rand.seq`
//    result, summed over the pass or action, not counted per call.
// The clock is read at every step; a pass never outlives its deadline by
// more than one library call.
import { BudgetError } from "./library";

export const PASS_MS = 500;
export const PASS_STEPS = 500_000;
export const RANGE_POINTS = 5000;
export const MAX_NODES = 300;
export const MAX_PENDING = 200;
export const TEXT_CHARS_PER_STEP = 64;

// A monotonic clock in milliseconds.
export type Clock = () => number;
export const default_clock: Clock = () => performance.now();

export class Budget {
  private steps: number;
  private points: number;
  private readonly deadline: number;

  constructor(
    private readonly clock: Clock,
    ms = PASS_MS,
    steps = PASS_STEPS,
    points = RANGE_POINTS,
  ) {
    this.deadline = clock() + ms;
    this.steps = steps;
    this.points = points;
  }

  step(n = 1): void {
    this.steps -= n;
    if (this.steps < 0 || this.clock() > this.deadline) throw new BudgetError();
  }

  // Text of `length` characters is about to be made.
  text(length: number): void {
    if (length >= TEXT_CHARS_PER_STEP) this.step(Math.floor(length / TEXT_CHARS_PER_STEP));
  }

  range(points: number): void {
    this.points -= points;
    if (this.points < 0) throw new BudgetError();
  }
}

// Runs `f`; a budget failure, or a JavaScript stack overflow (values nested
// deeper than the engine's stack, built across many statements), comes back
// as a BudgetError and any other exception as it was thrown.
export function guarded<T>(f: () => T): T {
  try {
    return f();
  } catch (e) {
    if (is_overflow(e)) throw new BudgetError();
    throw e;
  }
}

export const is_overflow = (e: unknown): boolean => e instanceof RangeError && /call stack/i.test(e.message);
