// @vitest-environment node
// The block-language parser: the shared tables (statements and lines,
// streaming, precedence, names, lexical, action and bad-input errors), then
// the tokenizer, the tree mapper and large sources.
import { describe, expect, it } from "vitest";
import { map_node, parse_block, parse_expression, tokenize, type Node } from "./index";
import { describe_node } from "./tables/describe";
import { PARSE_ROWS } from "./tables/parser_rows";
import { summarize } from "./tables/run";
import { T, TOO_BIG } from "./texts";

const label = (src: string) =>
  src.length > 60 ? JSON.stringify(src.slice(0, 60)) + `… (${src.length})` : JSON.stringify(src);

describe.each(Object.entries(PARSE_ROWS))("%s", (_group, rows) => {
  it.each(rows.map((r) => [`${label(r.src)}${r.final === false ? " streaming" : ""}`, r] as const))("%s", (_n, row) => {
    const got = summarize(row.src, row.final ?? true);
    expect(got.errors).toEqual(row.errors ?? []);
    if (row.out) expect(got.out).toEqual(row.out);
    expect(got.pending).toBe(row.pending ?? false);
    if (row.fallback !== undefined) expect(got.fallback).toBe(row.fallback);
  });
});

describe("tokens", () => {
  it("carry kind, text, line and a number's value; escapes are resolved", () => {
    expect(tokenize('$a.b ..\n"x\\ty" 1.5e3 =>', 3)).toEqual([
      { kind: "var", text: "a", line: 3 },
      { kind: "op", text: ".", line: 3 },
      { kind: "id", text: "b", line: 3 },
      { kind: "op", text: "..", line: 3 },
      { kind: "str", text: "x\ty", line: 4 },
      { kind: "num", text: "1.5e3", line: 4, value: 1500 },
      { kind: "op", text: "=>", line: 4 },
      { kind: "eof", text: "", line: 4 },
    ]);
  });
  it("count the lines a string spans", () => {
    expect(tokenize('"a\nb\\\nc" x').map((t) => t.line)).toEqual([1, 3, 3]);
  });
  it("read 1..5 as a range, not a fraction", () => {
    expect(tokenize("1..5").map((t) => t.text)).toEqual(["1", "..", "5", ""]);
  });
});

describe("parse_expression", () => {
  it("reads a function-typed default as a lambda", () => {
    expect(describe_node(parse_expression("x => x * 2", 1, true))).toBe("(=> x (* x 2))");
    expect(() => parse_expression("x => x", 1, false)).toThrow(T.leftover("=>"));
  });
});

describe("map_node", () => {
  it("hands each node to the function after its children, through every child field", () => {
    const seen: string[] = [];
    const tree = parse_block(
      "x = Card([a, {k: b ? c : d}], t: f(e)[g].h, on: Action([@Set($i, -i)]), l: [v => w])",
      true,
    ).statements[0].expr;
    const out = map_node(tree, (n) => {
      seen.push(n.type === "ref" ? n.name : n.type);
      return n.type === "ref" ? ({ type: "var", name: n.name } as Node) : n;
    });
    expect(seen).toEqual([
      "a",
      "b",
      "c",
      "d",
      "ternary",
      "object",
      "array",
      "e",
      "call",
      "g",
      "index",
      "member",
      "var",
      "i",
      "unary",
      "action",
      "w",
      "lambda",
      "array",
      "component",
    ]);
    expect(describe_node(out)).toBe(
      '(Card [$a {"k": (? $b $c $d)}] t=(. ([] (call f $e) $g) h) on=(Action (@Set $i (- $i))@1) l=[(=> v $w)])',
    );
  });
});

describe("large sources", () => {
  it("a 2 MB program parses, and so does one with 2 MB of broken quoting", () => {
    const row = 'r = {name: "第一行", n: 12.5, tags: ["a", "b"]}\n';
    const big = row.repeat(Math.ceil(2_000_000 / row.length));
    const r = parse_block(big, true);
    expect(r.errors).toEqual([]);
    expect(r.statements.length).toBe(Math.ceil(2_000_000 / row.length));
    const quoting = 'x = "\n' + 'y = \\"\n'.repeat(250_000);
    const q = parse_block(quoting, true);
    expect(q.statements).toEqual([]);
    expect(q.errors.length).toBe(250_001);
    expect(q.errors.slice(0, 2)).toEqual([
      { line: 1, message: T.unterminatedString },
      { line: 2, message: T.unterminatedString },
    ]);
  });
  it("10,000 nested brackets end the statement with the budget text, in both bracket kinds", () => {
    for (const [o, c] of [
      ["(", ")"],
      ["{a: ", "}"],
      ["f(", ")"],
    ])
      expect(parse_block(`x = ${o.repeat(10_000)}1${c.repeat(10_000)}`, true).errors).toEqual([
        { line: 1, message: TOO_BIG },
      ]);
  });
});
