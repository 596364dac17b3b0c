// The comparison of scripts/check-commands.mjs, for its tests.
export interface TypedArg {
  key: string;
  optional: boolean;
}
export interface NativeCommand {
  name: string;
  args: { key: string; kind: string }[];
}
export function readMap(source: string): Record<string, TypedArg[]>;
export function differences(table: NativeCommand[], map: Record<string, TypedArg[]>): string[];
