// Bundles the block core with Vite's build API (Node runs no TypeScript),
// then times, in one run:
//  1. parse_block of a generated 5,000-row table literal (about 1 MB) against
//     JSON.parse of the same rows written as JSON;
//  2. parse_block of adversarial quoting (every line re-opens a string that
//     never closes) at 1x and 4x size: linear time gives a ratio of about 4.
// Each figure is the best of several rounds that take turns (see best_ms).
import { import_core } from "./bundle.mjs";

const { parse_block } = await import_core();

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
if (check.errors.length || check.statements[0].expr.items.length !== ROWS) throw new Error("the table did not parse");
const [ours, native] = best_ms([() => parse_block(program, true), () => JSON.parse(json)]);
const mb = (s) => (Buffer.byteLength(s) / 1e6).toFixed(2);
console.log(`table of ${ROWS} rows: parse_block ${ours.toFixed(1)} ms (${mb(program)} MB)   JSON.parse ${native.toFixed(1)} ms (${mb(json)} MB)`);
console.log(`  ratio ${(ours / native).toFixed(2)} (goal <= 10; JSON.parse is the engine's own native parser)`);

// 2. Adversarial quoting: each line opens a string whose escaped quotes never close it.
const quoting = (lines) => 'x = "\n' + 'y = \\"\n'.repeat(lines);
const LINES = 50_000;
const small = quoting(LINES);
const large = quoting(4 * LINES);
if (parse_block(large, true).errors.length !== 4 * LINES + 1) throw new Error("the quoting case changed");
const [t1, t4] = best_ms([() => parse_block(small, true), () => parse_block(large, true)], 21);
console.log(`adversarial quoting: 1x ${t1.toFixed(1)} ms (${mb(small)} MB)   4x ${t4.toFixed(1)} ms (${mb(large)} MB)`);
console.log(`  ratio ${(t4 / t1).toFixed(2)} (linear is about 4; goal <= 5)`);
