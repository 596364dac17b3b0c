// @vitest-environment node
// The steps between parsing and evaluation: the shared tables (block names,
// props and values, fill-ins, static checks), then the combined list.
import { describe, expect, it } from "vitest";
import { check_block, MAX_LIST, near_miss, osa_distance, parse_block, print_node } from "./index";
import { CHECK_ROWS } from "./tables/check_rows";
import { C } from "./texts";

export const run = (src: string) => {
  const r = check_block(parse_block(src, true));
  return {
    out: r.statements.map((s) => `${s.kind} ${s.name} = ${print_node(s.expr)}`),
    list: r.list.map((e) => [e.line, e.message]),
    fallback: r.fallback,
  };
};

// Outside the fill-in cases every program gets a fallback line at its end, so
// that the fallback note does not crowd the list.
const FALLBACK = '\nfallback: "说明"';

describe.each(Object.entries(CHECK_ROWS))("%s", (group, rows) => {
  it.each(rows.map((r) => [JSON.stringify(r.src), r] as const))("%s", (_n, row) => {
    const got = run(group === "fill-ins" ? row.src : row.src + FALLBACK);
    if (row.out) expect(got.out).toEqual(row.out);
    if (row.list) expect(got.list).toEqual(row.list);
    if (row.fallback !== undefined) expect(got.fallback).toBe(row.fallback);
  });
});

describe("near-miss matching", () => {
  it.each([
    ["ab", "ba", 1],
    ["ca", "abc", 3],
    ["kitten", "sitting", 3],
    ["", "abc", 3],
    ["titel", "title", 1],
  ])("osa(%s, %s) = %i", (a, b, d) => expect(osa_distance(a, b)).toBe(d));

  it.each([
    ["Stak", ["Stack", "Text"], "Stack"],
    ["STAK", ["Stack"], "Stack"],
    // four written characters allow one edit, whatever the candidate's length
    ["Crad", ["Card"], "Card"],
    ["Cdra", ["Card"], null],
    ["Tabe", ["Tabs", "Table"], null],
    ["Taxs", ["Tabs", "Text"], "Tabs"],
    ["Graphs", ["Grid", "Graph"], "Graph"],
    ["Cardss", ["Card"], "Card"],
    ["Cardsss", ["Card"], null],
  ] as const)("%s among %j → %s", (w, cs, want) => expect(near_miss(w, cs)).toBe(want));
});

describe("the combined list", () => {
  it("puts parse errors first, then notes, then static errors, cut at 200", () => {
    const got = run("x = (\nroot = BarChart(x: [1], y: [2], foo: 1)\ny = Foo()").list;
    expect(got).toEqual([
      [1, "括号没有关上，下一行已经是新的语句了"],
      [2, "已自动改正：BarChart → Bar"],
      [2, "已自动改正：Bar 没有参数 foo，已去掉"],
      [3, C.unknownBlock("Foo")],
    ]);
  });

  it("holds at most 200 of 500 errors, the earliest lines first", () => {
    const src = Array.from({ length: 500 }, (_, i) => `x${i} = Foo${"q".repeat(i % 3)}()`).join("\n");
    const got = run(src + "\nroot = x0").list;
    expect(got).toHaveLength(MAX_LIST);
    expect(got[0]).toEqual([1, C.unknownBlock("Foo")]);
    expect(got[199][0]).toBe(200);
  });
});
