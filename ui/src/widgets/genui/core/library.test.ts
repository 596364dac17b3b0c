// @vitest-environment node
// The function library: the shared tables, then the distributions against
// jstat, decimal rounding against decimal.js and Mulberry32 against its
// published form.
import { describe, expect, it } from "vitest";
import fc from "fast-check";
import Decimal from "decimal.js";
import { jStat } from "jstat";
import { LIBRARY, LIBRARY_DOCS, MAX_RANGE, fixed, numStr, type Value } from "./library";
import { LIBRARY_ROWS, ZONE_ROWS, type Expected } from "./tables/library_rows";
import { run_library } from "./tables/run";
import { TOO_BIG } from "./texts";

const RUNS = Number(process.env.GENUI_FUZZ_RUNS ?? 2000);
const SEED = 20261022;
const TIMEOUT = Math.max(5000, RUNS * 5);

function check(actual: unknown, expected: Expected) {
  if (expected && typeof expected === "object" && "approx" in expected) {
    expect(typeof actual).toBe("number");
    expect(Math.abs((actual as number) - (expected.approx as number))).toBeLessThan(1e-9);
  } else expect(actual).toEqual(expected);
}

describe.each(Object.entries(LIBRARY_ROWS))("%s", (_group, rows) => {
  it.each(
    rows.map(
      (r) =>
        [`${r[0]}(${r[1].map((a) => (typeof a === "function" ? "fn" : JSON.stringify(a))).join(", ")})`, r] as const,
    ),
  )("%s", (_name, [name, args, expected]) => check(run_library(name, args), expected));
});

describe("time zones", () => {
  it.each(ZONE_ROWS)("date.now in %s", (zone, expected) => check(run_library("date.now", [], zone), expected));
  it("date.today follows the zone across midnight", () => {
    expect(run_library("date.today", [], "UTC")).toBe("2026-10-22");
    expect(run_library("date.today", [], "+08:00")).toBe("2026-10-23");
  });
});

describe("range and rand.seq caps", () => {
  it("allow exactly 5,001 items and fail beyond", () => {
    expect(MAX_RANGE).toBe(5001);
    expect((run_library("range", [1, 5001]) as Value[]).length).toBe(5001);
    expect(run_library("range", [1, 5002])).toEqual({ throws: TOO_BIG });
    expect((run_library("rand.seq", [3, 5001]) as Value[]).length).toBe(5001);
    expect(run_library("range", [0, 5001, 0.9999])).toEqual({ throws: TOO_BIG });
  });
  it("count items with the 1e-9 allowance", () => {
    expect((run_library("range", [0, 0.3, 0.1]) as Value[]).length).toBe(4);
    expect((run_library("range", [0, 1, 1 / 3]) as Value[]).length).toBe(4);
    expect((run_library("range", [10, 0, -2.5]) as Value[]).length).toBe(5);
  });
});

describe("every function", () => {
  it("has one documentation row, in the merge order of its module", () => {
    expect(LIBRARY_DOCS.map((d) => d.name)).toEqual(Object.keys(LIBRARY));
    for (const d of LIBRARY_DOCS) expect(d.sig.startsWith(d.name + "(")).toBe(true);
  });
  it("never returns a non-finite number or throws on wrong argument types", () => {
    const junk: Value[] = [null, true, "x", [], {}, NaN, Infinity, -Infinity, 1e308, -0, 0.5, -3];
    for (const name of Object.keys(LIBRARY)) {
      fc.assert(
        fc.property(fc.array(fc.constantFrom(...junk), { maxLength: 4 }), (args) => {
          const r = run_library(name, args);
          if (typeof r === "number") expect(Number.isFinite(r)).toBe(true);
          if (r && typeof r === "object" && "throws" in r) expect(r.throws).toBe(TOO_BIG);
        }),
        { seed: SEED, numRuns: 200 },
      );
    }
  });
});

// jstat is exact to about 1e-14 for the masses, densities and the normal and
// Poisson cumulative probabilities, and is asked for 1e-12 there. Its
// incomplete beta and its Student t stop early (near 1e-8), so the binomial
// and t cumulative probabilities and the t density are held to closed forms
// and exact sums at 1e-12 instead, and to jstat only at 1e-7.
const rel = (a: number, b: number) => Math.abs(a - b) / Math.max(Math.abs(b), 1e-300);
const call = (name: string, ...args: number[]) => run_library(name, args) as number;

describe("distributions", () => {
  const close: [string, number[], number][] = [];
  const loose: [string, number[], number][] = [];
  for (const [n, p] of [
    [10, 0.5],
    [20, 0.3],
    [7, 0.9],
  ])
    for (let k = 0; k <= n; k++) {
      close.push(["binomial.pmf", [k, n, p], jStat.binomial.pdf(k, n, p)]);
      loose.push(["binomial.cdf", [k, n, p], jStat.binomial.cdf(k, n, p)]);
      // The exact sum of the masses, with 40 significant digits.
      let sum = new Decimal(0);
      const dp = new Decimal(p);
      for (let i = 0; i <= k; i++) {
        let c = new Decimal(1);
        for (let j = 1; j <= i; j++) c = c.mul(n - i + j).div(j);
        sum = sum.add(c.mul(dp.pow(i)).mul(new Decimal(1).sub(dp).pow(n - i)));
      }
      close.push(["binomial.cdf", [k, n, p], sum.toNumber()]);
    }
  for (const l of [0.5, 3, 12])
    for (let k = 0; k <= 20; k++) {
      close.push(["poisson.pmf", [k, l], jStat.poisson.pdf(k, l)]);
      close.push(["poisson.cdf", [k, l], jStat.poisson.cdf(k, l)]);
    }
  for (const x of [-3, -1.5, -0.2, 0.4, 1, 2.5])
    for (const [m, s] of [
      [0, 1],
      [1, 2],
    ]) {
      close.push(["normal.pdf", [x, m, s], jStat.normal.pdf(x, m, s)]);
      close.push(["normal.cdf", [x, m, s], jStat.normal.cdf(x, m, s)]);
    }
  for (const x of [-3, -1, -0.5, 0.5, 1, 2, 4]) {
    for (const v of [1, 2.5, 5, 30]) {
      loose.push(["t.pdf", [x, v], jStat.studentt.pdf(x, v)]);
      loose.push(["t.cdf", [x, v], jStat.studentt.cdf(x, v)]);
    }
    const q = 1 + (x * x) / 4;
    close.push(["t.pdf", [x, 1], 1 / (Math.PI * (1 + x * x))]);
    close.push(["t.pdf", [x, 2], (2 + x * x) ** -1.5]);
    close.push(["t.cdf", [x, 1], 0.5 + Math.atan(x) / Math.PI]);
    close.push(["t.cdf", [x, 2], 0.5 + x / (2 * Math.sqrt(2 + x * x))]);
    close.push(["t.cdf", [x, 4], 0.5 + (3 / 8) * (x / Math.sqrt(q)) * (1 - (x * x) / (12 * q))]);
  }
  for (const x of [0.1, 0.5, 1, 3, 7, 15]) {
    for (const k of [1, 2, 3, 5.5, 10]) {
      close.push(["chisq.pdf", [x, k], jStat.chisquare.pdf(x, k)]);
      loose.push(["chisq.cdf", [x, k], jStat.chisquare.cdf(x, k)]);
    }
    close.push(["chisq.cdf", [x, 1], 1 - 2 * jStat.normal.cdf(-Math.sqrt(x), 0, 1)]);
    close.push(["chisq.cdf", [x, 2], -Math.expm1(-x / 2)]);
    close.push(["chisq.cdf", [x, 4], 1 - Math.exp(-x / 2) * (1 + x / 2)]);
  }
  for (const x of [0, 0.5, 2, 5]) {
    close.push(["exponential.pdf", [x, 1.5], jStat.exponential.pdf(x, 1.5)]);
    close.push(["exponential.cdf", [x, 1.5], jStat.exponential.cdf(x, 1.5)]);
    close.push(["uniform.cdf", [x, -1, 4], jStat.uniform.cdf(x, -1, 4)]);
  }
  it.each(close)("%s(%j) to 1e-12", (name, args, oracle) =>
    expect(rel(call(name, ...args), oracle)).toBeLessThan(1e-12),
  );
  it.each(loose)("%s(%j) to 1e-7 of jstat", (name, args, oracle) =>
    expect(rel(call(name, ...args), oracle)).toBeLessThan(1e-7),
  );
});

describe("decimal rounding against decimal.js", () => {
  const halfUp = (x: number, d: number) => {
    const s = new Decimal(String(x)).toFixed(d, Decimal.ROUND_HALF_UP);
    return /^-[0.]*$/.test(s) ? s.slice(1) : s;
  };
  it(
    "fixed(x, d) is the shortest decimal text rounded half away from zero",
    () => {
      const number = fc.oneof(
        fc.double({ noNaN: true, noDefaultInfinity: true, min: -1e15, max: 1e15 }),
        fc
          .integer({ min: -1e6, max: 1e6 })
          .chain((i) => fc.integer({ min: 0, max: 6 }).map((e) => i / 10 ** e + 0.005 / 10 ** e)),
        fc.constantFrom(2.675, 1.005, -2.5, 0.5, 9.995, 1e-7, 1e21, 123456789.125),
      );
      fc.assert(
        fc.property(number, fc.integer({ min: 0, max: 10 }), (x, d) => fixed(x, d) === halfUp(x, d)),
        { seed: SEED, numRuns: RUNS },
      );
    },
    TIMEOUT,
  );
  it(
    "numStr never has an exponent and stays within 5e-7",
    () => {
      fc.assert(
        fc.property(fc.double({ noNaN: true, noDefaultInfinity: true }), (x) => {
          const s = numStr(x);
          // Half a unit of the sixth decimal, and the spacing of doubles near x for reading the text back.
          return !/e/i.test(s) && Math.abs(Number(s) - x) <= 5e-7 + Math.abs(x) * 4.5e-16;
        }),
        { seed: SEED, numRuns: RUNS },
      );
    },
    TIMEOUT,
  );
});

describe("rand.seeded", () => {
  // Mulberry32 as published (Tommy Ettinger), one generator per seed.
  function mulberry32(a: number) {
    return function () {
      a |= 0;
      a = (a + 0x6d2b79f5) | 0;
      let t = Math.imul(a ^ (a >>> 15), 1 | a);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }
  it("is the (index+1)-th output of the published generator", () => {
    for (const seed of [0, 1, 42, -7, 2 ** 31 - 1, 123456789]) {
      const g = mulberry32(seed);
      for (let i = 0; i < 50; i++) expect(call("rand.seeded", seed, i)).toBe(g());
    }
  });
});
