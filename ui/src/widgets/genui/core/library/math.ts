// Maths: the usual functions, decimal rounding, min and max over arguments or
// one array, combinations and factorials.
import { roundTo } from "./numtext";
import { isArr, isInt, isNum, numeric, type Module, type Value } from "./values";

const unary: [string, (x: number) => number, string][] = [
  ["abs", Math.abs, "绝对值"],
  ["sign", Math.sign, "正负号 -1 / 0 / 1"],
  ["floor", Math.floor, "向下取整"],
  ["ceil", Math.ceil, "向上取整"],
  ["exp", Math.exp, "e 的 x 次方"],
  ["log10", Math.log10, "以 10 为底的对数"],
  ["log2", Math.log2, "以 2 为底的对数"],
  ["sin", Math.sin, "正弦（弧度）"],
  ["cos", Math.cos, "余弦（弧度）"],
  ["tan", Math.tan, "正切（弧度）"],
  ["asin", Math.asin, "反正弦"],
  ["acos", Math.acos, "反余弦"],
  ["atan", Math.atan, "反正切"],
];

// The list of min and max: one array argument is the list, else the arguments.
function list_of(args: readonly Value[]): number[] | null {
  const list = args.length === 1 && isArr(args[0]) ? args[0] : args;
  if (list.length === 0 || !list.every(isNum)) return null;
  return list as number[];
}

function choose(n: number, k: number): number | null {
  if (!isInt(n) || !isInt(k) || k < 0 || k > n) return null;
  const m = Math.min(k, n - k);
  let c = 1;
  for (let i = 1; i <= m && Number.isFinite(c); i++) c = (c * (n - m + i)) / i;
  return c < 2 ** 53 ? Math.round(c) : c;
}

function factorial(n: number): number | null {
  if (!isInt(n) || n < 0 || n > 170) return null;
  let f = 1;
  for (let i = 2; i <= n; i++) f *= i;
  return f;
}

export const maths: Module = {
  functions: {
    ...Object.fromEntries(unary.map(([name, f]) => [name, numeric((x) => f(x))])),
    atan2: numeric((y, x) => Math.atan2(y, x)),
    pow: numeric((x, y) => Math.pow(x, y)),
    sqrt: numeric((x) => (x < 0 ? null : Math.sqrt(x))),
    log: numeric((x, base?: number) => (base === undefined ? Math.log(x) : Math.log(x) / Math.log(base))),
    round: numeric((x, places = 0) => (isInt(places) && places >= 0 ? roundTo(x, places) : null)),
    min: (args) => {
      const l = list_of(args);
      return l && Math.min(...l);
    },
    max: (args) => {
      const l = list_of(args);
      return l && Math.max(...l);
    },
    clamp: numeric((x, lo, hi) => Math.min(hi, Math.max(x, lo))),
    pi: () => Math.PI,
    choose: numeric(choose),
    factorial: numeric(factorial),
  },
  docs: [
    ...unary.map(([name, , summary]) => ({ name, sig: `${name}(x)`, summary })),
    { name: "atan2", sig: "atan2(y, x)", summary: "点 (x, y) 的角度（弧度）" },
    { name: "pow", sig: "pow(x, y)", summary: "x 的 y 次方（也可写 x ** y）" },
    { name: "sqrt", sig: "sqrt(x)", summary: "平方根；负数得到缺值" },
    { name: "log", sig: "log(x, 底?)", summary: "自然对数，给了底就按这个底" },
    { name: "round", sig: "round(x, 位数=0)", summary: "四舍五入（远离 0）" },
    { name: "min", sig: "min(a, b, …) 或 min(数组)", summary: "最小值" },
    { name: "max", sig: "max(a, b, …) 或 max(数组)", summary: "最大值" },
    { name: "clamp", sig: "clamp(x, 下限, 上限)", summary: "把 x 限制在下限和上限之间" },
    { name: "pi", sig: "pi()", summary: "圆周率 π" },
    { name: "choose", sig: "choose(n, k)", summary: "组合数 C(n, k)" },
    { name: "factorial", sig: "factorial(n)", summary: "阶乘，n 最大 170" },
  ],
};
