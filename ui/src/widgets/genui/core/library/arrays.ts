// Arrays and statistics. Statistics take the finite-number items and skip the rest.
import { BudgetError, isArr, isFn, isNum, truthy, type Module, type Value } from "./values";

export const MAX_RANGE = 5001;

export function range(a: Value, b: Value, step: Value = 1): Value[] | null {
  if (!isNum(a) || !isNum(b) || !isNum(step) || step === 0) return null;
  const count = Math.floor((b - a) / step + 0.000000001) + 1;
  if (count > MAX_RANGE) throw new BudgetError();
  const out: number[] = [];
  for (let i = 0; i < count; i++) out.push(a + i * step);
  return out;
}

const finite = (v: Value): number[] | null => (isArr(v) ? (v.filter(isNum) as number[]) : null);

function mean(v: Value): number | null {
  const xs = finite(v);
  if (!xs || xs.length === 0) return null;
  return xs.reduce((s, x) => s + x, 0) / xs.length;
}

function median(v: Value): number | null {
  const xs = finite(v);
  if (!xs || xs.length === 0) return null;
  xs.sort((x, y) => x - y);
  const m = xs.length >> 1;
  return xs.length % 2 ? xs[m] : (xs[m - 1] + xs[m]) / 2;
}

function std(v: Value): number | null {
  const xs = finite(v);
  if (!xs || xs.length < 2) return null;
  const m = xs.reduce((s, x) => s + x, 0) / xs.length;
  return Math.sqrt(xs.reduce((s, x) => s + (x - m) ** 2, 0) / (xs.length - 1));
}

// Sort classes: numbers, then texts, then everything else in its order, then nulls.
const rank = (v: Value) => (isNum(v) ? 0 : typeof v === "string" ? 1 : v === null || v === undefined ? 3 : 2);

function sort(v: Value, key?: Value): Value[] | null {
  if (!isArr(v) || (key !== undefined && !isFn(key))) return null;
  const keyed = v.map((item, i) => ({ item, i, k: key ? key(item) : item }));
  keyed.sort((x, y) => {
    const rx = rank(x.k);
    const ry = rank(y.k);
    if (rx !== ry) return rx - ry;
    if (rx === 0) return (x.k as number) - (y.k as number) || x.i - y.i;
    if (rx === 1) return x.k! < y.k! ? -1 : x.k! > y.k! ? 1 : x.i - y.i;
    return x.i - y.i;
  });
  return keyed.map((e) => e.item);
}

export const arrays: Module = {
  functions: {
    range: (args) => range(args[0], args[1], args.length > 2 ? args[2] : 1),
    map: ([xs, f]) => (isArr(xs) && isFn(f) ? xs.map((x) => f(x)) : null),
    filter: ([xs, f]) => (isArr(xs) && isFn(f) ? xs.filter((x) => truthy(f(x))) : null),
    sum: ([xs]) => finite(xs)?.reduce((s, x) => s + x, 0) ?? null,
    mean: ([xs]) => mean(xs),
    median: ([xs]) => median(xs),
    std: ([xs]) => std(xs),
    sort: (args) => sort(args[0], args[1]),
    zip: ([a, b]) => (isArr(a) && isArr(b) ? a.slice(0, Math.min(a.length, b.length)).map((x, i) => [x, b[i]]) : null),
    len: ([v]) => (isArr(v) || typeof v === "string" ? v.length : null),
  },
  docs: [
    { name: "range", sig: "range(a, b, 步长=1) 或 [a..b]", summary: "a 到 b 的闭区间数组，最多 5001 项" },
    { name: "map", sig: "map(数组, x => 表达式)", summary: "把每一项换成表达式的值" },
    { name: "filter", sig: "filter(数组, x => 条件)", summary: "留下条件成立的项" },
    { name: "sum", sig: "sum(数组)", summary: "求和，缺值跳过" },
    { name: "mean", sig: "mean(数组)", summary: "平均数" },
    { name: "median", sig: "median(数组)", summary: "中位数" },
    { name: "std", sig: "std(数组)", summary: "样本标准差（除以 n-1）" },
    { name: "sort", sig: "sort(数组, x => 排序依据?)", summary: "升序，稳定；数字在文字前，缺值垫底" },
    { name: "zip", sig: "zip(a, b)", summary: "两个数组按位置配成对" },
    { name: "len", sig: "len(数组或文字)", summary: "数组的项数或文字的长度" },
  ],
};
