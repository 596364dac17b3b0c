// @vitest-environment node
// Property tests of the parser; this is the web side's fuzzer (libFuzzer
// cannot drive TypeScript). A fixed seed and 2,000 cases in CI;
// GENUI_FUZZ_RUNS=n runs longer. A failing input found here becomes a row of
// tables/parser_rows.ts.
import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { LIBRARY, STEP_NAMES, parse_block, print_node, type Node, type StepName } from "./index";
import { describe_node } from "./tables/describe";

const RUNS = Number(process.env.GENUI_FUZZ_RUNS ?? 2000);
const SEED = 1022;
const settings = { seed: SEED, numRuns: RUNS };
const TIMEOUT = Math.max(5000, RUNS * 5);

const KEYWORDS = new Set(["true", "false", "null"]);
const LIB_NAMES = Object.keys(LIBRARY);
const lower = fc.stringMatching(/^[a-z_][a-z0-9_]{0,5}$/).filter((s) => !KEYWORDS.has(s));
const plainCall = lower.filter((s) => !Object.hasOwn(LIBRARY, s));
const capital = fc.stringMatching(/^[A-Z][A-Za-z0-9_]{0,5}$/).filter((s) => s !== "Action");
const anyName = fc.stringMatching(/^[A-Za-z_][A-Za-z0-9_]{0,5}$/);

// Texts of any UTF-16 code units, lone surrogates and NUL included; `safe`
// leaves out "=" and ":" so that no line of a string looks like a statement start.
const text = (safe: boolean) =>
  fc
    .string({
      unit: fc.integer({ min: 0, max: 0xffff }).map((c) => String.fromCharCode(c)),
      maxLength: 8,
    })
    .map((s) => (safe ? s.replace(/[=:]/g, "_") : s));

function trees(safe: boolean) {
  return fc.letrec<{ expr: Node; item: Node; lambda: Node }>((tie) => {
    const expr = tie("expr");
    const item = tie("item");
    const leaf: fc.Arbitrary<Node>[] = [
      fc
        .oneof(fc.nat(1000), fc.double({ min: 0, noNaN: true, noDefaultInfinity: true }))
        .map((v) => ({ type: "num", value: v === 0 ? 0 : v }) as Node),
      text(safe).map((value) => ({ type: "str", value }) as Node),
      fc.boolean().map((value) => ({ type: "bool", value }) as Node),
      fc.constant({ type: "null" } as Node),
      anyName.map((name) => ({ type: "var", name }) as Node),
      lower.map((name) => ({ type: "ref", name }) as Node),
    ];
    const binops = ["||", "&&", "==", "!=", "<", "<=", ">", ">=", "+", "-", "*", "/", "%", "**"] as const;
    const list = (a: fc.Arbitrary<Node>) => fc.array(a, { maxLength: 3 });
    return {
      expr: fc.oneof(
        { depthSize: "small", withCrossShrink: true },
        ...leaf,
        list(item).map((items) => ({ type: "array", items }) as Node),
        fc
          .array(fc.record({ key: fc.oneof(anyName, text(safe)), value: expr }), { maxLength: 3 })
          .map((entries) => ({ type: "object", entries }) as Node),
        fc.record({ op: fc.constantFrom("-", "!"), arg: expr }).map((r) => ({ type: "unary", ...r }) as Node),
        fc
          .record({ op: fc.constantFrom(...binops), left: expr, right: expr })
          .map((r) => ({ type: "binary", ...r }) as Node),
        fc.record({ cond: expr, yes: expr, no: expr }).map((r) => ({ type: "ternary", ...r }) as Node),
        fc.record({ object: expr, name: anyName }).map((r) => ({ type: "member", ...r }) as Node),
        fc.record({ object: expr, index: expr }).map((r) => ({ type: "index", ...r }) as Node),
        fc
          .record({
            name: fc.oneof(
              fc.constantFrom(...LIB_NAMES),
              plainCall,
              fc.tuple(lower, anyName).map(([a, b]) => `${a}.${b}`),
            ),
            args: list(item),
          })
          .map((r) => ({ type: "call", ...r }) as Node),
        fc
          .record({
            name: capital,
            args: fc.array(fc.record({ key: fc.option(lower, { nil: null }), value: item }), { maxLength: 3 }),
          })
          .map((r) => ({ type: "component", ...r }) as Node),
        fc
          .record({
            name: plainCall,
            first: fc.record({ key: lower, value: item }),
            args: fc.array(fc.record({ key: fc.option(lower, { nil: null }), value: item }), { maxLength: 2 }),
          })
          .map((r) => ({ type: "component", name: r.name, args: [...r.args, r.first] }) as Node),
        fc
          .array(
            fc.record({ name: fc.constantFrom<StepName>(...STEP_NAMES), args: list(item), line: fc.constant(1) }),
            {
              minLength: 1,
              maxLength: 3,
            },
          )
          .map((steps) => ({ type: "action", steps }) as Node),
      ),
      item: fc.oneof({ depthSize: "small" }, expr, tie("lambda")),
      lambda: fc.record({ param: lower, body: expr }).map((r) => ({ type: "lambda", ...r }) as Node),
    };
  });
}

const exprs = trees(false).expr;

describe("printed trees parse back", () => {
  it(
    "to the same tree",
    () => {
      fc.assert(
        fc.property(exprs, (tree) => {
          const r = parse_block(`x = ${print_node(tree)}`, true);
          expect(r.errors).toEqual([]);
          expect(r.statements[0].expr).toEqual(tree);
        }),
        settings,
      );
    },
    TIMEOUT,
  );
});

// A program of several statements with line breaks after commas and opening brackets.
const program = fc
  .array(fc.tuple(fc.constantFrom("", "$"), lower, trees(true).expr), { minLength: 1, maxLength: 6 })
  .map((stmts) =>
    stmts
      .map(([sigil, name, tree]) => `${sigil}${name} = ${print_node(tree).replace(/([,([{]) ?/g, "$1\n  ")}`)
      .join("\n"),
  );

describe("while the reply streams", () => {
  it(
    "a program cut at any line end has no error and a prefix of its statements",
    () => {
      fc.assert(
        fc.property(program, (src) => {
          const full = parse_block(src, true);
          expect(full.errors).toEqual([]);
          const all = full.statements.map((s) => s.name + " = " + describe_node(s.expr));
          const lines = src.split("\n");
          for (let k = 1; k <= lines.length; k++)
            for (const cut of [lines.slice(0, k).join("\n"), lines.slice(0, k).join("\n") + "\n"]) {
              const r = parse_block(cut, false);
              expect(r.errors).toEqual([]);
              const got = r.statements.map((s) => s.name + " = " + describe_node(s.expr));
              expect(got).toEqual(all.slice(0, got.length));
            }
        }),
        { ...settings, numRuns: Math.max(1, Math.floor(RUNS / 4)) },
      );
    },
    TIMEOUT,
  );
});

const NASTY = [
  '"',
  "\\",
  "(",
  ")",
  "[",
  "]",
  "{",
  "}",
  "\n",
  "\r",
  "=",
  "$",
  "@",
  "'",
  "“",
  "\0",
  "\ud800",
  ".",
  "e",
  "1",
  ":",
  ",",
  "=>",
  " ",
  "fallback:",
];

function well_formed(r: ReturnType<typeof parse_block>, src: string) {
  const lines = src.split(/\r\n?|\n/).length;
  for (const e of r.errors) {
    expect(Number.isInteger(e.line) && e.line >= 1 && e.line <= lines).toBe(true);
    expect(typeof e.message).toBe("string");
  }
  for (const s of r.statements) expect(s.line >= 1 && s.line <= lines).toBe(true);
}

describe("any input", () => {
  it(
    "mutated programs never make the parser throw",
    () => {
      const edit = fc.tuple(fc.nat(), fc.nat(3), fc.constantFrom(...NASTY));
      fc.assert(
        fc.property(program, fc.array(edit, { minLength: 1, maxLength: 8 }), fc.boolean(), (src, edits, final) => {
          let s = src;
          for (const [at, how, piece] of edits) {
            const i = at % (s.length + 1);
            s =
              how === 0
                ? s.slice(0, i) + s.slice(i + 1)
                : how === 1
                  ? s.slice(0, i) + piece + s.slice(i)
                  : s.slice(0, i) + piece + s.slice(i + piece.length);
          }
          well_formed(parse_block(s, final), s);
        }),
        settings,
      );
    },
    TIMEOUT,
  );
  it(
    "token soup never makes the parser throw",
    () => {
      const token = fc.oneof(
        fc.constantFrom(
          ...NASTY,
          "Action",
          "@Set",
          "Card",
          "fmt.num",
          "x",
          "..",
          "**",
          "-",
          "!",
          "?",
          "true",
          "[",
          "x =",
          "\n$n = ",
        ),
        text(false),
        fc.nat().map(String),
      );
      fc.assert(
        fc.property(
          fc.array(token, { maxLength: 40 }),
          fc.constantFrom("", " ", "\n"),
          fc.boolean(),
          (tokens, sep, final) => {
            const s = tokens.join(sep);
            well_formed(parse_block(s, final), s);
            well_formed(parse_block("x = " + s, final), "x = " + s);
          },
        ),
        settings,
      );
    },
    TIMEOUT,
  );
});
