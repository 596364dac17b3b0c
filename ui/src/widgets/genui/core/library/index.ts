// The function library of block programs: seven modules merged in this order
// into one table. Dotted names ("date.add") are single names. No result is
// ever a non-finite number: those become null.
import { arrays } from "./arrays";
import { dates } from "./dates";
import { distributions } from "./distributions";
import { finance } from "./finance";
import { format } from "./format";
import { maths } from "./math";
import { random } from "./random";
import type { DocRow, LibContext, LibFunction, Value } from "./values";

const modules = [maths, distributions, arrays, finance, dates, format, random];

const finite_only =
  (f: LibFunction): LibFunction =>
  (args, ctx) => {
    const v = f(args, ctx);
    return typeof v === "number" && !Number.isFinite(v) ? null : v;
  };

export const LIBRARY: Readonly<Record<string, LibFunction>> = Object.freeze(
  Object.fromEntries(modules.flatMap((m) => Object.entries(m.functions)).map(([name, f]) => [name, finite_only(f)])),
);

export const LIBRARY_DOCS: readonly DocRow[] = modules.flatMap((m) => m.docs);

export const is_library_name = (name: string): boolean => Object.hasOwn(LIBRARY, name);

export function call_library(name: string, args: readonly Value[], ctx: LibContext): Value {
  return LIBRARY[name](args, ctx);
}

export { MAX_RANGE, range } from "./arrays";
export { DEFAULT_TZ, ZoneError, format_date, parse_date, zone_offset } from "./dates";
export { fixed, numStr, roundTo } from "./numtext";
export { seeded } from "./random";
export { BudgetError } from "./values";
export type { Callable, DocRow, LibContext, LibFunction, Value } from "./values";
