// @vitest-environment node
// Preset expansion on small fixture presets (prefixes, slots, defaults,
// argument errors, the choice of a case, template defects), and the
// catalogue's own presets expanded with their defaults.
import { describe, expect, it } from "vitest";
import { BLOCKS, CATALOGUE, check_block, parse_block, print_node, type BlockRecord, type PropRecord } from "./index";
import { C, FIXED } from "./texts";

const preset = (name: string, props: Record<string, PropRecord>, template: BlockRecord["template"]): BlockRecord => ({
  name,
  group: "preset",
  summary: "试验用",
  props,
  layout: { narrow: "", wide: "" },
  template,
});

const DIAL = `$a = {{a}}
xs = [0..3]
ys = map(xs, {{f}})
root = Stack([Slider("a", $a, 0, 10), Line(xs, ys, title: {{title}})])
fallback: "{{title}}：a = {{a}}，{{f}}"`;

const FIXTURES = [
  preset(
    "Dial",
    {
      a: { type: "number", default: 2 },
      f: { type: "fn", default: "x => $a * x" },
      title: { type: "string", default: "曲线" },
      data: { type: "array", default: [1, "二", true, { k: null }] },
    },
    DIAL,
  ),
  preset(
    "Shadow",
    { n: { type: "number", default: 1 } },
    "x = {{n}}\nys = map([1..2], x => x + 1)\nroot = Text(x + len(ys))",
  ),
  preset(
    "Pick",
    { kind: { type: "string", enum: ["one", "two"], default: "one" } },
    { by: "kind", cases: { one: 'root = Text("一")', two: 'root = Text("二")' } },
  ),
  preset("Broken", {}, "root = Text("),
  preset("Stray", { n: { type: "number" } }, "root = Text({{zzz}})"),
  preset("Bag", { data: { type: "array", default: [1, "二", true, { k: null }] } }, 'root = Table(["列"], {{data}})'),
];
const blocks: ReadonlyMap<string, BlockRecord> = new Map([...BLOCKS, ...FIXTURES.map((b) => [b.name, b] as const)]);

const run = (src: string) => {
  const r = check_block(parse_block(src, true), blocks);
  return {
    out: r.statements.map((s) => `${s.line} ${s.kind} ${s.name} = ${print_node(s.expr)}`),
    list: r.list.map((e) => [e.line, e.message]),
    fallback: r.fallback,
    failed: r.failed,
  };
};

const dial = (p: string, line: number) => [
  `${line} state ${p}a = 2`,
  `${line} bind ${p}xs = range(0, 3)`,
  `${line} bind ${p}ys = map(${p}xs, x => $${p}a * x)`,
];
const dial_root = (p: string, title = '"曲线"') =>
  `Stack([Slider("a", $${p}a, 0, 10), Line(${p}xs, ${p}ys, title: ${title})])`;

describe("preset expansion", () => {
  it("prefixes two uses in one statement a_ and a2_, before the statement and at its line", () => {
    const got = run('x = 1\na = Stack([Dial(), Dial(title: "乙")])');
    expect(got.list).toEqual([[2, FIXED + C.rootAdded("a")]]);
    expect(got.out).toEqual([
      "1 bind x = 1",
      ...dial("a_", 2),
      ...dial("a2_", 2),
      `2 bind a = Stack([${dial_root("a_")}, ${dial_root("a2_", '"乙"')}])`,
      "2 root root = a",
    ]);
    // the first expanded preset gives the fallback; a lambda is no text
    expect(got.fallback).toBe("曲线：a = 2，");
  });

  it("skips prefixes that an existing name begins with", () => {
    const got = run("c_x = 1\nroot = Dial()");
    expect(got.out.map((s) => s.split(" ")[2])).toEqual(["c_x", "root_a", "root_xs", "root_ys", "root"]);
    const taken = run("root_q = 1\nroot2_q = 2\nroot = Dial()");
    expect(taken.out[2]).toBe("3 state root3_a = 2");
  });

  it("lets a caller's lambda read the preset's own state variables", () => {
    const got = run("$a = 5\nroot = Dial(f: x => $a * x + $b, a: 3)");
    expect(got.out[3]).toBe("2 bind root_ys = map(root_xs, x => $root_a * x + $b)");
    expect(got.out[1]).toBe("2 state root_a = 3");
    expect(got.fallback).toBe("曲线：a = 3，");
    expect(got.list).toEqual([[2, C.undefinedVar("b")]]);
  });

  it("keeps a lambda parameter named like a template binding", () => {
    const got = run("root = Shadow(n: 4)");
    expect(got.out).toEqual([
      "1 bind root_x = 4",
      "1 bind root_ys = map(range(1, 2), x => x + 1)",
      "1 root root = Text(root_x + len(root_ys))",
    ]);
    expect(got.list).toEqual([]);
  });

  it("turns defaults into literals", () => {
    expect(run("root = Bag()").out).toEqual(['1 root root = Table(["列"], [1, "二", true, {k: null}])']);
  });

  it.each([
    ['root = Dial(a: "x")', [[1, "Dial 的 a 应该是数字"]], "2"],
    ["root = Dial(a: true)", [[1, C.wrongType("Dial", "a", "number")]], "2"],
    ['root = Dial(2, x => x, "t", [], 5)', [[1, C.tooManyPositional("Dial", 4)]], "2"],
    ["root = Dial(f: 1)", [[1, C.wrongType("Dial", "f", "fn")]], "2"],
  ])("drops a bad argument and keeps the default: %s", (src, list, a) => {
    const got = run(src + '\nfallback: "说明"');
    expect(got.list).toEqual(list);
    expect(got.out[0]).toBe(`1 state root_a = ${a}`);
    expect(got.failed).toBe(false);
  });

  it.each([
    ['root = Pick(kind: "two")', '1 root root = Text("二")', []],
    ["root = Pick()", '1 root root = Text("一")', []],
    [
      'root = Pick(kind: "three")',
      '1 root root = Text("一")',
      [[1, C.notInEnum("Pick", "kind", ["one", "two"], "three")]],
    ],
    ['k = "two"\nroot = Pick(kind: k)', '2 root root = Text("一")', [[2, C.choiceLiteral("Pick", "kind", "one")]]],
  ])("chooses the case: %s", (src, root, list) => {
    const got = run(src + '\nfallback: "说明"');
    expect(got.out.at(-1)).toBe(root);
    expect(got.list).toEqual(list);
  });

  it.each([
    ['x = Text("a")\nroot = Stack([x, Broken()])', C.badTemplate("Broken", "括号没有关上")],
    ["root = Stray(n: 1)", C.unknownSlot("Stray", "zzz")],
  ])("fails the whole program on a broken template: %s", (src, message) => {
    const got = run(src);
    expect(got.failed).toBe(true);
    expect(got.out).toEqual([]);
    expect(got.list.at(-1)).toEqual([src.split("\n").length, message]);
  });

  it("keeps the program's own fallback", () => {
    expect(run('fallback: "自己的"\nroot = Dial()').fallback).toBe("自己的");
    expect(run('root = Stack([Heading("标题"), Dial()])').fallback).toBe("标题");
  });
});

const presets = CATALOGUE.blocks.filter((b) => b.template !== undefined);
describe.skipIf(presets.length === 0)("catalogue presets with their defaults", () => {
  const uses = presets.flatMap((b) =>
    typeof b.template === "object"
      ? Object.keys(b.template.cases).map(
          (c) => `root = ${b.name}(${b.template && typeof b.template === "object" ? b.template.by : ""}: "${c}")`,
        )
      : [`root = ${b.name}()`],
  );
  it.each(uses)("%s expands to zero errors", (src) => {
    const got = check_block(parse_block(src, true));
    expect(got.failed).toBe(false);
    expect(got.list.filter((e) => !e.message.startsWith(FIXED))).toEqual([]);
  });
});
