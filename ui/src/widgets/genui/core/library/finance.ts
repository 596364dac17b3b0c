// Finance: compound growth, future and present value, loan payments, net
// present value and the internal rate of return.
import { isArr, isNum, numeric, type Module, type Value } from "./values";

const flows_of = (v: Value): number[] | null => (isArr(v) && v.length > 0 && v.every(isNum) ? (v as number[]) : null);

const npv_at = (rate: number, flows: number[]) => flows.reduce((s, f, i) => s + f / Math.pow(1 + rate, i), 0);

function npv(rate: Value, flows: Value): number | null {
  const fs = flows_of(flows);
  return isNum(rate) && rate > -1 && fs ? npv_at(rate, fs) : null;
}

// Scans rates in steps of 0.01 from 0 (up to 10, then down to -0.99) for a
// change of sign and halves the interval 100 times.
function irr(flows: Value): number | null {
  const fs = flows_of(flows);
  if (!fs || !fs.some((f) => f > 0) || !fs.some((f) => f < 0)) return null;
  const at0 = npv_at(0, fs);
  if (at0 === 0) return 0;
  const scan = (steps: number, dir: number): number | null => {
    let prevRate = 0;
    let prev = at0;
    for (let i = 1; i <= steps; i++) {
      const rate = (dir * i) / 100;
      const v = npv_at(rate, fs);
      if (v === 0) return rate;
      if (Math.sign(v) !== Math.sign(prev)) {
        let lo = prevRate;
        let hi = rate;
        let vlo = prev;
        for (let k = 0; k < 100; k++) {
          const mid = (lo + hi) / 2;
          const vm = npv_at(mid, fs);
          if (Math.sign(vm) === Math.sign(vlo)) {
            lo = mid;
            vlo = vm;
          } else hi = mid;
        }
        return (lo + hi) / 2;
      }
      prevRate = rate;
      prev = v;
    }
    return null;
  };
  return scan(1000, 1) ?? scan(99, -1);
}

export const finance: Module = {
  functions: {
    "finance.compound": numeric((principal, rate, periods) => principal * Math.pow(1 + rate, periods)),
    "finance.fv": numeric((r, n, pmt, pv = 0) =>
      r === 0 ? pv + pmt * n : pv * Math.pow(1 + r, n) + (pmt * (Math.pow(1 + r, n) - 1)) / r,
    ),
    "finance.pv": numeric((r, n, pmt, fv = 0) =>
      r === 0 ? fv + pmt * n : fv / Math.pow(1 + r, n) + (pmt * (1 - Math.pow(1 + r, -n))) / r,
    ),
    "finance.pmt": numeric((r, n, principal) =>
      r === 0 ? principal / n : (principal * r) / (1 - Math.pow(1 + r, -n)),
    ),
    "finance.npv": ([rate, flows]) => npv(rate, flows),
    "finance.irr": ([flows]) => irr(flows),
  },
  docs: [
    { name: "finance.compound", sig: "finance.compound(本金, 利率, 期数)", summary: "复利终值" },
    {
      name: "finance.fv",
      sig: "finance.fv(利率, 期数, 每期存入, 现值=0)",
      summary: "终值（期末存入）；存入和现值同号相加",
    },
    { name: "finance.pv", sig: "finance.pv(利率, 期数, 每期金额, 终值=0)", summary: "现值" },
    { name: "finance.pmt", sig: "finance.pmt(利率, 期数, 本金)", summary: "等额本息每期还款额（正数）" },
    { name: "finance.npv", sig: "finance.npv(折现率, 现金流数组)", summary: "净现值，第 0 项不折现" },
    { name: "finance.irr", sig: "finance.irr(现金流数组)", summary: "内部收益率；没有解得到缺值" },
  ],
};
