// Bundles the block core with Vite's build API (Node runs no TypeScript),
// then times, in one run:
//  1. parse_block of a generated 5,000-row table literal (about 1 MB) against
//     JSON.parse of the same rows written as JSON;
//  2. parse_block of adversarial quoting (every line re-opens a string that
//     never closes) at 1x and 4x size: linear time gives a ratio of about 4;
//  3. compile_block (parse, check, evaluate and build the tree) of the same
//     5,000-row table drawn as a Table, against JSON.parse of the rows;
//  4. one set_state pass of a 60-node program (what every slider change costs).
// Each figure is the best of several rounds that take turns (see best_ms).
// Run: bench/genui/run (after scripts/bootstrap).
import { import_core } from "./bundle.mjs";

const { parse_block, compile_block, set_state, visible_errors } =
  await import_core();

// The best time of each function over `runs` rounds that run them in turn
// (after warm-up rounds), so that load from elsewhere on the machine falls on
// both alike; the best time is the one least disturbed by it.
function best_ms(fs, runs = 15, warm = 5) {
  const best = fs.map(() => Infinity);
  for (let round = 0; round < warm + runs; round++)
    fs.forEach((f, i) => {
      const t = process.hrtime.bigint();
      f();
      const ms = Number(process.hrtime.bigint() - t) / 1e6;
      if (round >= warm) best[i] = Math.min(best[i], ms);
    });
  return best;
}

// 1. The table.
const ROWS = 5000;
const cities = ["北京", "上海", "广州", "深圳", "杭州", "成都"];
const rows = Array.from({ length: ROWS }, (_, i) => ({
  id: i + 1,
  name: `客户 ${i + 1} 号，备注：“按月结算，月底前开好发票”`,
  city: cities[i % cities.length],
  amount: Math.round(((i * 7919) % 100000) * 1.25) / 100,
  rate: ((i * 31) % 1000) / 1000,
  tags: ["vip", `g${i % 7}`, "2026-10-22"],
  ok: i % 3 !== 0,
  note: null,
}));
const literal = (v) =>
  v === null || typeof v !== "object"
    ? JSON.stringify(v)
    : Array.isArray(v)
      ? `[${v.map(literal).join(", ")}]`
      : `{${Object.entries(v)
          .map(([k, x]) => `${k}: ${literal(x)}`)
          .join(", ")}}`;
const program = `rows = [\n${rows.map((r) => "  " + literal(r)).join(",\n")}\n]\nroot = Table(rows)\n`;
const json = JSON.stringify(rows);
const check = parse_block(program, true);
if (check.errors.length || check.statements[0].expr.items.length !== ROWS)
  throw new Error("the table did not parse");
const [ours, native] = best_ms([
  () => parse_block(program, true),
  () => JSON.parse(json),
]);
const mb = (s) => (Buffer.byteLength(s) / 1e6).toFixed(2);
console.log(
  `table of ${ROWS} rows: parse_block ${ours.toFixed(1)} ms (${mb(program)} MB)   JSON.parse ${native.toFixed(1)} ms (${mb(json)} MB)`,
);
console.log(
  `  ratio ${(ours / native).toFixed(2)} (goal <= 10; JSON.parse is the engine's own native parser)`,
);

// 2. Adversarial quoting: each line opens a string whose escaped quotes never close it.
const quoting = (lines) => 'x = "\n' + 'y = \\"\n'.repeat(lines);
const LINES = 50_000;
const small = quoting(LINES);
const large = quoting(4 * LINES);
if (parse_block(large, true).errors.length !== 4 * LINES + 1)
  throw new Error("the quoting case changed");
const [t1, t4] = best_ms(
  [() => parse_block(small, true), () => parse_block(large, true)],
  21,
);
console.log(
  `adversarial quoting: 1x ${t1.toFixed(1)} ms (${mb(small)} MB)   4x ${t4.toFixed(1)} ms (${mb(large)} MB)`,
);
console.log(`  ratio ${(t4 / t1).toFixed(2)} (linear is about 4; goal <= 5)`);

// 3. The table drawn: compile_block against JSON.parse of the same rows.
const columns = Object.keys(rows[0]);
const drawn = `rows = [\n${rows.map((r) => "  " + literal(r)).join(",\n")}\n]\nroot = Table(${literal(columns)}, rows)\n`;
const compiled = compile_block(drawn, true);
if (
  visible_errors(compiled).length ||
  compiled.tree.props.rows.length !== ROWS ||
  compiled.tree.props.rows[0][0] !== 1
)
  throw new Error("the table did not draw");
const [whole, json_only] = best_ms(
  [() => compile_block(drawn, true), () => JSON.parse(json)],
  10,
  3,
);
console.log(
  `table of ${ROWS} rows drawn: compile_block ${whole.toFixed(1)} ms   JSON.parse ${json_only.toFixed(1)} ms`,
);
console.log(
  `  ratio ${(whole / json_only).toFixed(2)} (goal <= 25: the parse's 10 plus evaluation and cleaning; budget 500 ms)`,
);

// 4. A 60-node program: a slider and 58 cards of text that read its value.
const cards = Array.from(
  { length: 29 },
  (_, i) =>
    `Card([Text("第 ${i + 1} 项：" + fmt.num($v * ${i + 1}, 2))], title: "卡 ${i + 1}")`,
);
const sixty = `$v = 1\ns = Slider("倍数", $v, max: 10)\nroot = Stack([s, ${cards.join(", ")}])\n`;
const live = compile_block(sixty, true);
const count = (n) => 1 + n.children.reduce((s, c) => s + count(c), 0);
if (visible_errors(live).length || count(live.tree) !== 60)
  throw new Error("the 60-node program changed");
let v = 1;
const [per_pass] = best_ms(
  [() => set_state(live, "v", (v = (v % 10) + 1))],
  200,
  20,
);
console.log(
  `set_state pass of a 60-node program: ${(per_pass * 1000).toFixed(0)} µs per pass (goal <= 16 ms, one frame)`,
);
