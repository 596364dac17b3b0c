// @vitest-environment node
// The block catalogue as a record: names, groups, props and their marks, the
// alias tables and the palette.
import { describe, expect, it } from "vitest";
import {
  BLOCKS,
  CATALOGUE,
  PRESET_NAMES,
  arg_props,
  block_record,
  check_block,
  palette_color,
  parse_block,
} from "./index";

const blocks = CATALOGUE.blocks;
const props = blocks.flatMap((b) => Object.entries(b.props).map(([name, p]) => ({ block: b, name, p })));
const hasTemplates = blocks.some((b) => b.template !== undefined);

describe("catalogue record", () => {
  it("holds 112 blocks with unique names, grouped in order", () => {
    expect(new Set(blocks.map((b) => b.name)).size).toBe(blocks.length);
    const groups: [string, number][] = [];
    for (const b of blocks)
      if (groups.at(-1)?.[0] === b.group) groups.at(-1)![1]++;
      else groups.push([b.group, 1]);
    expect(groups).toEqual([
      ["layout", 10],
      ["text", 9],
      ["number", 7],
      ["input", 17],
      ["chart", 19],
      ["data", 10],
      ["media", 4],
      ["action", 4],
      ["teach", 4],
      ["preset", 28],
    ]);
    expect(blocks.slice(0, 3).map((b) => b.name)).toEqual(["Stack", "Row", "Grid"]);
    expect(blocks.at(-1)!.name).toBe("CalendarHeatmap");
  });

  it("keeps the writer's documentation on every block", () => {
    for (const b of blocks) {
      expect(b.summary, b.name).not.toBe("");
      expect(b.layout?.narrow, b.name).toBeTruthy();
      expect(b.layout?.wide, b.name).toBeTruthy();
    }
    expect(block_record("Bar")!.props.onPick.event).toBe("{index, x, y, series}：series 是系列名，只有一条时是 null");
    expect(block_record("Calendar")!.props.onPick.event).toBe('被点的日期 "YYYY-MM-DD"');
  });

  it("is frozen", () => {
    expect(Object.isFrozen(block_record("Card")!.props.tone.enum)).toBe(true);
    expect(() => ((block_record("Card") as { name: string }).name = "X")).toThrow();
  });

  it.skipIf(!hasTemplates)("has templates on exactly the presets, a choice only on DistributionExplorer", () => {
    expect([...PRESET_NAMES]).toEqual(blocks.filter((b) => b.group === "preset").map((b) => b.name));
    expect(blocks.filter((b) => typeof b.template === "object").map((b) => b.name)).toEqual(["DistributionExplorer"]);
  });

  it("has enum defaults inside their enums and no default on a required prop", () => {
    for (const { block, name, p } of props) {
      if (p.enum && p.default !== undefined) expect(p.enum, `${block.name}.${name}`).toContain(p.default);
      if (p.required) expect(p.default, `${block.name}.${name}`).toBeUndefined();
    }
  });

  it("binds only input-typed props and keeps fn props to presets", () => {
    for (const { block, name, p } of props) {
      if (p.bind) expect(["number", "string", "bool", "array", "date"], `${block.name}.${name}`).toContain(p.type);
      if (p.type === "fn") expect(block.group, `${block.name}.${name}`).toBe("preset");
      if (p.event !== undefined) expect(p.type, `${block.name}.${name}`).toBe("action");
    }
    expect(props.filter((x) => x.p.bind).map((x) => x.name)).toEqual(Array(21).fill("bind"));
  });

  it.each([
    ["Stack", "children nodes required", "gap number 8", "align string start/center/end"],
    ["Section", 'title string ""', "children nodes required", "collapsed bool false"],
    ["Form", "children nodes required", "onSubmit action required", 'submitLabel string "提交"'],
    ["Simulation", "child node required", "bind number required bind", "to number required"],
    ["Distribution", "kind string required discrete/continuous", "x array required", "y array required"],
  ])("%s begins with its props in order", (name, ...want) => {
    const got = Object.entries(BLOCKS.get(name)!.props)
      .slice(0, want.length)
      .map(([n, p]) =>
        [
          n,
          p.type,
          p.required && "required",
          p.bind && "bind",
          p.enum?.join("/"),
          p.default !== undefined && JSON.stringify(p.default),
        ]
          .filter(Boolean)
          .join(" "),
      );
    expect(got).toEqual(want);
  });

  it("maps positional arguments in catalogue order", () => {
    const slider = parse_block('$n = 1\nroot = Slider("n", $n, 1, 10)', true).statements[1].expr;
    if (slider.type !== "component") throw new Error("not a block");
    expect(arg_props(BLOCKS.get("Slider")!, slider.args)).toEqual(["label", "bind", "min", "max"]);
    expect(check_block(parse_block('$n = 1\nroot = Slider("n", $n, 1, 10)\nfallback: "x"', true)).list).toEqual([]);
  });
});

describe("alias tables", () => {
  it("name catalogue blocks and enum values only", () => {
    for (const [alias, targets] of Object.entries(CATALOGUE.aliases.components)) {
      expect(alias).toBe(alias.toLowerCase());
      for (const t of targets) expect(BLOCKS.has(t), alias).toBe(true);
    }
    const allValues = new Set(props.flatMap((x) => x.p.enum ?? []));
    for (const targets of Object.values(CATALOGUE.aliases.values))
      for (const t of targets) expect(allValues).toContain(t);
  });

  it("list two blocks under tag and chip, Badge first", () => {
    expect(CATALOGUE.aliases.components.tag).toEqual(["Badge", "Chips"]);
    expect(CATALOGUE.aliases.components.chip).toEqual(["Badge", "Chips"]);
    expect(CATALOGUE.aliases.components.chart).toEqual(["Line"]);
    expect(CATALOGUE.aliases.props.onclick).toEqual(["onTap", "onPick", "onSubmit", "onRowTap"]);
    expect(CATALOGUE.aliases.values.warning).toEqual(["warn", "danger", "bad"]);
  });
});

describe("palette", () => {
  it.each([
    [0, "#D97757"],
    [7, "#8C8579"],
    [8, "#D97757"],
    [9, "#5B7FA6"],
    [-1, "#8C8579"],
    [-8, "#D97757"],
    [-9, "#8C8579"],
  ])("colour %i is %s", (i, c) => expect(palette_color(i)).toBe(c));
});
