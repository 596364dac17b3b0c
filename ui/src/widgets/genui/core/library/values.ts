// Values the library works on: those of a running block program. Functions
// (lambdas) arrive as plain JavaScript functions of their arguments.
import { TOO_BIG } from "../texts";

export type Value = null | number | string | boolean | Value[] | { [key: string]: Value } | Callable | object;
export type Callable = (...args: Value[]) => Value;

// What a library function may ask of the running program.
export interface LibContext {
  // The program's time zone (a zone name or a fixed offset).
  tz: string;
  // The current instant in milliseconds since 1970 (UTC).
  now(): number;
}

export type LibFunction = (args: readonly Value[], ctx: LibContext) => Value;

export interface DocRow {
  name: string;
  sig: string;
  summary: string;
}

export interface Module {
  functions: Record<string, LibFunction>;
  docs: DocRow[];
}

// Thrown when a program asks for more than the page may draw.
export class BudgetError extends Error {
  constructor() {
    super(TOO_BIG);
    this.name = "BudgetError";
  }
}

export const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const isInt = (v: unknown): v is number => isNum(v) && Number.isInteger(v);
export const isArr = (v: unknown): v is Value[] => Array.isArray(v);
export const isFn = (v: unknown): v is Callable => typeof v === "function";

// Null, false, 0 and "" are false; everything else (empty arrays and objects too) is true.
export const truthy = (v: Value): boolean => !(v === null || v === false || v === 0 || v === "" || v === undefined);

// A function that takes only finite numbers: any passed argument that is not
// one gives null.
export function numeric(f: (...xs: number[]) => Value): LibFunction {
  return (args) => {
    for (const a of args) if (!isNum(a)) return null;
    return f(...(args as number[]));
  };
}
