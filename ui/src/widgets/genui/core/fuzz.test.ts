// @vitest-environment node
// Property tests of the parser; this is the web side's fuzzer (libFuzzer
// cannot drive TypeScript). A fixed seed and 2,000 cases in CI;
// GENUI_FUZZ_RUNS=n runs longer. A failing input found here becomes a row of
// tables/parser_rows.ts.
import { describe, expect, it } from "vitest";
import fc from "fast-check";
import {
  CATALOGUE,
  LIBRARY,
  MAX_NODES,
  STEP_NAMES,
  compile_block,
  deliver_result,
  fire_action,
  parse_block,
  print_node,
  set_state,
  state_snapshot,
  take_effects,
  visible_errors,
  type Node,
  type StepName,
  type UiNode,
} from "./index";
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

// Programs of catalogue blocks with random arguments, state, actions and queries.
const BLOCK_NAMES = CATALOGUE.blocks.filter((b) => b.template === undefined).map((b) => b.name);
const PROP_NAMES = [...new Set(CATALOGUE.blocks.flatMap((b) => Object.keys(b.props)))];
const values = trees(true).expr;
const blocks: fc.Arbitrary<string> = fc.letrec<{ block: string }>((tie) => ({
  block: fc
    .record({
      name: fc.constantFrom(...BLOCK_NAMES),
      args: fc.array(
        fc.tuple(
          fc.option(fc.constantFrom(...PROP_NAMES), { nil: null }),
          fc.oneof(
            { depthSize: "small" },
            values.map((v) => print_node(v)),
            fc.constantFrom(
              "$s",
              "$t",
              "[1..20]",
              '"12"',
              "x => x * 2",
              'Action([@Set($s, $s + 1), @Query("q", {}, $t)])',
            ),
            fc.array(tie("block"), { maxLength: 3 }).map((bs) => `[${bs.join(", ")}]`),
            tie("block"),
          ),
        ),
        { maxLength: 4 },
      ),
    })
    .map(({ name, args }) => `${name}(${args.map(([k, v]) => (k === null ? v : `${k}: ${v}`)).join(", ")})`),
})).block;
const acting = fc.oneof(
  { arbitrary: blocks, weight: 1 },
  {
    arbitrary: fc.constantFrom(
      'Button("加", Action([@Set($s, $s + 1), @Ask($s, {s: $s}), @Query("q", {}, $t), @Open($t)]))',
      'Chips(["a", "b"], onPick: Action([@Set($s, $event), @Do("tool", $event)]))',
      'Form([Slider("量", $s)], onSubmit: Action([@Set($t, [$s, $s]), @Set($s, $t)]))',
    ),
    weight: 1,
  },
);
const block_program = fc
  .tuple(values, fc.array(acting, { minLength: 1, maxLength: 4 }))
  .map(
    ([init, bs]) =>
      `$s = ${print_node(init)}\n$t = null\nq = Query("n", {s: $s})\n` +
      bs.map((b, i) => `b${i} = ${b}`).join("\n") +
      `\nroot = Stack([${bs.map((_, i) => `b${i}`).join(", ")}])`,
  );

// Node records and effects hold only clean values: no undefined, functions or non-finite numbers.
function expect_clean(v: unknown): void {
  if (v === null || typeof v === "string" || typeof v === "boolean") return;
  if (typeof v === "number") return expect(Number.isFinite(v)).toBe(true);
  expect(typeof v).toBe("object");
  for (const x of Array.isArray(v) ? v : Object.values(v as object)) expect_clean(x);
}

function count_nodes(n: UiNode | null, seen = { count: 0 }): number {
  if (n === null) return 0;
  seen.count++;
  for (const c of n.children) count_nodes(c, seen);
  for (const p of Object.values(n.props)) JSON.stringify(p, (_, x) => (x?.id && x?.type && count_nodes(x, seen), x));
  return seen.count;
}

describe("evaluation of any program", () => {
  it(
    "never throws, keeps every value clean and every budget, through actions, inputs and results",
    () => {
      // How many programs drew blocks and fired actions: the generator must reach both.
      let drawn = 0;
      let fired = 0;
      fc.assert(
        fc.property(block_program, fc.boolean(), values, (src, by_user, input) => {
          const p = compile_block(src, true, {}, { clock: () => 0, now: () => 0 });
          const lines = src.split("\n").length;
          const check = () => {
            expect_clean(p.tree);
            expect(count_nodes(p.tree)).toBeLessThanOrEqual(MAX_NODES);
            for (const e of visible_errors(p)) expect(e.line >= 1 && e.line <= lines).toBe(true);
            expect(visible_errors(p).length).toBeLessThanOrEqual(200);
            expect_clean(state_snapshot(p));
          };
          check();
          if (count_nodes(p.tree) > 2) drawn++;
          if (p.actions.size) fired++;
          for (const id of [...p.actions.keys()]) {
            const effects = fire_action(p, id, { index: 0 }, by_user);
            expect_clean(effects);
            for (const e of effects) if (e.kind === "query") deliver_result(p, e.id, { status: "ok", data: [1, 2] });
            check();
          }
          const shown = print_node(input);
          set_state(p, "s", compile_block(`x = ${shown}`, true).top.get("x") ?? null);
          for (const e of take_effects(p)) deliver_result(p, e.id, 3);
          check();
        }),
        { ...settings, numRuns: Math.max(1, Math.floor(RUNS / 4)) },
      );
      expect(drawn).toBeGreaterThan(RUNS / 40);
      expect(fired).toBeGreaterThan(RUNS / 40);
    },
    TIMEOUT,
  );
});
