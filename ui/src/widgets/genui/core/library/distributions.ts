// Probability distributions: mass or density, cumulative probability, mean and
// variance, through lnΓ (Lanczos), the regularised incomplete gamma (series and
// Lentz continued fraction) and the regularised incomplete beta.
import { isInt, numeric, type Module, type Value } from "./values";

const LANCZOS = [
  0.99999999999980993, 676.5203681218851, -1259.1392167224028, 771.32342877765313, -176.61502916214059,
  12.507343278686905, -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7,
];

export function ln_gamma(z: number): number {
  if (z < 0.5) return Math.log(Math.PI / Math.abs(Math.sin(Math.PI * z))) - ln_gamma(1 - z);
  z -= 1;
  let a = LANCZOS[0];
  const t = z + 7.5;
  for (let i = 1; i < 9; i++) a += LANCZOS[i] / (z + i);
  return 0.5 * Math.log(2 * Math.PI) + (z + 0.5) * Math.log(t) - t + Math.log(a);
}

const EPS = 1e-16;
const TINY = 1e-300;

// Lower regularised gamma P(a, x).
export function gamma_p(a: number, x: number): number {
  if (x <= 0) return 0;
  if (x >= a + 1) return 1 - gamma_q(a, x);
  let term = 1 / a;
  let sum = term;
  for (let n = 1; n <= 1000; n++) {
    term *= x / (a + n);
    sum += term;
    if (Math.abs(term) < Math.abs(sum) * EPS) break;
  }
  return sum * Math.exp(-x + a * Math.log(x) - ln_gamma(a));
}

// Upper regularised gamma Q(a, x).
export function gamma_q(a: number, x: number): number {
  if (x <= 0) return 1;
  if (x < a + 1) return 1 - gamma_p(a, x);
  let b = x + 1 - a;
  let c = 1 / TINY;
  let d = 1 / b;
  let h = d;
  for (let i = 1; i <= 1000; i++) {
    const an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (Math.abs(d) < TINY) d = TINY;
    c = b + an / c;
    if (Math.abs(c) < TINY) c = TINY;
    d = 1 / d;
    const del = d * c;
    h *= del;
    if (Math.abs(del - 1) < EPS) break;
  }
  return Math.exp(-x + a * Math.log(x) - ln_gamma(a)) * h;
}

function beta_cf(x: number, a: number, b: number): number {
  const qab = a + b;
  const qap = a + 1;
  const qam = a - 1;
  let c = 1;
  let d = 1 - (qab * x) / qap;
  if (Math.abs(d) < TINY) d = TINY;
  d = 1 / d;
  let h = d;
  for (let m = 1; m <= 10000; m++) {
    const m2 = 2 * m;
    let aa = (m * (b - m) * x) / ((qam + m2) * (a + m2));
    d = 1 + aa * d;
    if (Math.abs(d) < TINY) d = TINY;
    c = 1 + aa / c;
    if (Math.abs(c) < TINY) c = TINY;
    d = 1 / d;
    h *= d * c;
    aa = (-(a + m) * (qab + m) * x) / ((a + m2) * (qap + m2));
    d = 1 + aa * d;
    if (Math.abs(d) < TINY) d = TINY;
    c = 1 + aa / c;
    if (Math.abs(c) < TINY) c = TINY;
    d = 1 / d;
    const del = d * c;
    h *= del;
    if (Math.abs(del - 1) < EPS) break;
  }
  return h;
}

// Regularised incomplete beta I_x(a, b).
export function beta_i(x: number, a: number, b: number): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // The fraction converges fast below (a+1)/(a+b+2); above it the mirror image is used.
  const front = (x: number, a: number, b: number) =>
    Math.exp(ln_gamma(a + b) - ln_gamma(a) - ln_gamma(b) + a * Math.log(x) + b * Math.log(1 - x)) / a;
  if (x < (a + 1) / (a + b + 2)) return front(x, a, b) * beta_cf(x, a, b);
  return 1 - front(1 - x, b, a) * beta_cf(1 - x, b, a);
}

const erfc = (z: number) => (z >= 0 ? gamma_q(0.5, z * z) : 1 + gamma_p(0.5, z * z));

const prob = (p: number) => p >= 0 && p <= 1;
const nonNegInt = (n: number) => isInt(n) && n >= 0;

function binomial_pmf(k: number, n: number, p: number): Value {
  if (!nonNegInt(n) || !prob(p)) return null;
  if (!isInt(k) || k < 0 || k > n) return 0;
  if (p === 0) return k === 0 ? 1 : 0;
  if (p === 1) return k === n ? 1 : 0;
  return Math.exp(
    ln_gamma(n + 1) - ln_gamma(k + 1) - ln_gamma(n - k + 1) + k * Math.log(p) + (n - k) * Math.log(1 - p),
  );
}

function binomial_cdf(k: number, n: number, p: number): Value {
  if (!nonNegInt(n) || !prob(p)) return null;
  k = Math.floor(k);
  if (k < 0) return 0;
  if (k >= n) return 1;
  return beta_i(1 - p, n - k, k + 1);
}

function poisson_pmf(k: number, l: number): Value {
  if (l < 0) return null;
  if (!nonNegInt(k)) return 0;
  if (l === 0) return k === 0 ? 1 : 0;
  return Math.exp(k * Math.log(l) - l - ln_gamma(k + 1));
}

function poisson_cdf(k: number, l: number): Value {
  if (l < 0) return null;
  k = Math.floor(k);
  if (k < 0) return 0;
  if (l === 0) return 1;
  return gamma_q(k + 1, l);
}

function geometric_pmf(k: number, p: number): Value {
  if (!(p > 0 && p <= 1)) return null;
  if (!isInt(k) || k < 1) return 0;
  if (k === 1) return p;
  if (p === 1) return 0;
  return Math.pow(1 - p, k - 1) * p;
}

function geometric_cdf(k: number, p: number): Value {
  if (!(p > 0 && p <= 1)) return null;
  if (k < 1) return 0;
  if (p === 1) return 1;
  return 1 - Math.pow(1 - p, Math.floor(k));
}

function t_pdf(x: number, v: number): Value {
  if (!(v > 0)) return null;
  return Math.exp(
    ln_gamma((v + 1) / 2) - ln_gamma(v / 2) - 0.5 * Math.log(v * Math.PI) - ((v + 1) / 2) * Math.log(1 + (x * x) / v),
  );
}

function t_cdf(x: number, v: number): Value {
  if (!(v > 0)) return null;
  const tail = 0.5 * beta_i(v / (v + x * x), v / 2, 0.5);
  return x > 0 ? 1 - tail : tail;
}

function chisq_pdf(x: number, k: number): Value {
  if (!(k > 0)) return null;
  if (x < 0) return 0;
  if (x === 0) return k === 2 ? 0.5 : k < 2 ? null : 0;
  return Math.exp((k / 2 - 1) * Math.log(x) - x / 2 - (k / 2) * Math.log(2) - ln_gamma(k / 2));
}

const sigmaOk = (s: number) => s > 0;

type Row = [name: string, f: (...xs: number[]) => Value, sig: string, summary: string];

const rows: Row[] = [
  ["binomial.pmf", binomial_pmf, "binomial.pmf(k, n, p)", "二项分布 P(X = k)，n 次试验、成功概率 p"],
  ["binomial.cdf", binomial_cdf, "binomial.cdf(k, n, p)", "二项分布 P(X ≤ k)"],
  ["binomial.mean", (n, p) => (nonNegInt(n) && prob(p) ? n * p : null), "binomial.mean(n, p)", "二项分布均值"],
  ["binomial.var", (n, p) => (nonNegInt(n) && prob(p) ? n * p * (1 - p) : null), "binomial.var(n, p)", "二项分布方差"],
  ["poisson.pmf", poisson_pmf, "poisson.pmf(k, λ)", "泊松分布 P(X = k)"],
  ["poisson.cdf", poisson_cdf, "poisson.cdf(k, λ)", "泊松分布 P(X ≤ k)"],
  ["poisson.mean", (l) => (l >= 0 ? l : null), "poisson.mean(λ)", "泊松分布均值"],
  ["poisson.var", (l) => (l >= 0 ? l : null), "poisson.var(λ)", "泊松分布方差"],
  [
    "normal.pdf",
    (x, m = 0, s = 1) => (sigmaOk(s) ? Math.exp(-0.5 * ((x - m) / s) ** 2) / (s * Math.sqrt(2 * Math.PI)) : null),
    "normal.pdf(x, μ=0, σ=1)",
    "正态分布密度",
  ],
  [
    "normal.cdf",
    (x, m = 0, s = 1) => (sigmaOk(s) ? 0.5 * erfc(-(x - m) / (s * Math.SQRT2)) : null),
    "normal.cdf(x, μ=0, σ=1)",
    "正态分布 P(X ≤ x)",
  ],
  ["normal.mean", (m = 0) => m, "normal.mean(μ=0)", "正态分布均值"],
  ["normal.var", (...[, s = 1]) => (sigmaOk(s) ? s * s : null), "normal.var(μ=0, σ=1)", "正态分布方差"],
  [
    "uniform.pdf",
    (x, a, b) => (b > a ? (x >= a && x <= b ? 1 / (b - a) : 0) : null),
    "uniform.pdf(x, a, b)",
    "均匀分布密度",
  ],
  [
    "uniform.cdf",
    (x, a, b) => (b > a ? Math.min(1, Math.max(0, (x - a) / (b - a))) : null),
    "uniform.cdf(x, a, b)",
    "均匀分布 P(X ≤ x)",
  ],
  ["uniform.mean", (a, b) => (b > a ? (a + b) / 2 : null), "uniform.mean(a, b)", "均匀分布均值"],
  ["uniform.var", (a, b) => (b > a ? (b - a) ** 2 / 12 : null), "uniform.var(a, b)", "均匀分布方差"],
  [
    "exponential.pdf",
    (x, r) => (r > 0 ? (x < 0 ? 0 : r * Math.exp(-r * x)) : null),
    "exponential.pdf(x, 率)",
    "指数分布密度",
  ],
  [
    "exponential.cdf",
    (x, r) => (r > 0 ? (x < 0 ? 0 : -Math.expm1(-r * x)) : null),
    "exponential.cdf(x, 率)",
    "指数分布 P(X ≤ x)",
  ],
  ["exponential.mean", (r) => (r > 0 ? 1 / r : null), "exponential.mean(率)", "指数分布均值"],
  ["exponential.var", (r) => (r > 0 ? 1 / (r * r) : null), "exponential.var(率)", "指数分布方差"],
  ["geometric.pmf", geometric_pmf, "geometric.pmf(k, p)", "几何分布 P(X = k)：第 k 次才首次成功，k ≥ 1"],
  ["geometric.cdf", geometric_cdf, "geometric.cdf(k, p)", "几何分布 P(X ≤ k)，即 k 次内至少成功一次"],
  ["geometric.mean", (p) => (p > 0 && p <= 1 ? 1 / p : null), "geometric.mean(p)", "几何分布均值"],
  ["geometric.var", (p) => (p > 0 && p <= 1 ? (1 - p) / (p * p) : null), "geometric.var(p)", "几何分布方差"],
  ["t.pdf", t_pdf, "t.pdf(x, 自由度)", "t 分布密度"],
  ["t.cdf", t_cdf, "t.cdf(x, 自由度)", "t 分布 P(X ≤ x)"],
  ["t.mean", (v) => (v > 1 ? 0 : null), "t.mean(自由度)", "t 分布均值（自由度 > 1 才有，为 0）"],
  ["t.var", (v) => (v > 2 ? v / (v - 2) : null), "t.var(自由度)", "t 分布方差 v/(v-2)（自由度 > 2 才有）"],
  ["chisq.pdf", chisq_pdf, "chisq.pdf(x, 自由度)", "卡方分布密度"],
  [
    "chisq.cdf",
    (x, k) => (k > 0 ? (x <= 0 ? 0 : gamma_p(k / 2, x / 2)) : null),
    "chisq.cdf(x, 自由度)",
    "卡方分布 P(X ≤ x)",
  ],
  ["chisq.mean", (k) => (k > 0 ? k : null), "chisq.mean(自由度)", "卡方分布均值"],
  ["chisq.var", (k) => (k > 0 ? 2 * k : null), "chisq.var(自由度)", "卡方分布方差 2k"],
];

export const distributions: Module = {
  functions: Object.fromEntries(rows.map(([name, f]) => [name, numeric(f)])),
  docs: rows.map(([name, , sig, summary]) => ({ name, sig, summary })),
};
