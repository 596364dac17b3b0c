// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { differences, readMap } from "./check-commands.mjs";

const MAP = `
export type NoArgs = Record<string, never>;
export interface AppCommands {
  app_info: { args: NoArgs; answer: AppInfo };
  notify: { args: { title: string; need?: string | null }; answer: null };
  "odd-name": { args: { on: boolean }; answer: unknown };
}
export interface FrameworkCommands {
  "plugin:window|close": { args: NoArgs; answer: null };
}`;

const TABLE = [
  { name: "app_info", args: [] },
  {
    name: "notify",
    args: [
      { key: "title", kind: "text" },
      { key: "need", kind: "opt_text" },
    ],
  },
  { name: "odd-name", args: [{ key: "on", kind: "flag" }] },
];

describe("the command map and the native table", () => {
  it("reads the names and arguments of AppCommands only", () => {
    expect(readMap(MAP)).toEqual({
      app_info: [],
      notify: [
        { key: "title", optional: false },
        { key: "need", optional: true },
      ],
      "odd-name": [{ key: "on", optional: false }],
    });
  });

  it("refuses a map it cannot read", () => {
    expect(() => readMap("export interface Other {}")).toThrow(/no interface AppCommands/);
    expect(() => readMap("export interface AppCommands { x: { args: Args; answer: null } }")).toThrow(/AppCommands\.x/);
  });

  const map = readMap(MAP);
  it.each([
    ["the same commands", TABLE, []],
    [
      "a command only the program has",
      [...TABLE, { name: "pet_home", args: [] }],
      ["pet_home: in the program, not in commands.ts"],
    ],
    ["a command only the map has", TABLE.slice(1), ["app_info: in commands.ts, not in the program"]],
    [
      "an argument only the program takes",
      [{ ...TABLE[0], args: [{ key: "force", kind: "opt_flag" }] }, ...TABLE.slice(1)],
      ["app_info: the program takes `force` (opt_flag), commands.ts does not"],
    ],
    [
      "an argument only the map takes",
      [TABLE[0], { name: "notify", args: [TABLE[1].args[0]] }, TABLE[2]],
      ["notify: commands.ts takes `need`, the program does not"],
    ],
    [
      "an optional argument that is required in the map, and the other way round",
      [
        TABLE[0],
        {
          name: "notify",
          args: [
            { key: "title", kind: "opt_text" },
            { key: "need", kind: "text" },
          ],
        },
        TABLE[2],
      ],
      [
        "notify: `title` is opt_text in the program, required in commands.ts",
        "notify: `need` is text in the program, optional in commands.ts",
      ],
    ],
  ])("finds %s", (_name, table, found) => {
    expect(differences(table, map)).toEqual(found);
  });

  it("reads every command of the pages' map", () => {
    const source = readFileSync(new URL("../src/bridge/commands.ts", import.meta.url), "utf8");
    const all = readMap(source);
    expect(Object.keys(all)).toContain("stream_open");
    expect(all.stream_open).toEqual([
      { key: "path", optional: false },
      { key: "channel", optional: false },
    ]);
  });
});
