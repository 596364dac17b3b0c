// Seeded random numbers (Mulberry32), so that a program draws the same picture every time.
import { MAX_RANGE } from "./arrays";
import { BudgetError, isNum, numeric, type Module } from "./values";

// The (index+1)-th output of Mulberry32 started from `seed`, in [0, 1).
export function seeded(seed: number, index = 0): number {
  let t = ((seed | 0) + Math.imul((index + 1) | 0, 0x6d2b79f5)) | 0;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

export const random: Module = {
  functions: {
    "rand.seeded": numeric((seed, index = 0) => seeded(seed, index)),
    "rand.seq": ([seed, count]) => {
      if (!isNum(seed) || !isNum(count) || count < 0) return null;
      if (count > MAX_RANGE) throw new BudgetError();
      return Array.from({ length: Math.floor(count) }, (_, i) => seeded(seed, i));
    },
    "rand.normal": numeric((seed, index = 0) => {
      const u1 = seeded(seed, 2 * index);
      const u2 = seeded(seed, 2 * index + 1);
      return Math.sqrt(-2 * Math.log(1 - u1)) * Math.cos(2 * Math.PI * u2);
    }),
  },
  docs: [
    { name: "rand.seeded", sig: "rand.seeded(种子, 第几个=0)", summary: "[0,1) 的伪随机数，同种子同序号永远一样" },
    { name: "rand.seq", sig: "rand.seq(种子, 个数)", summary: "同一个种子的前几个伪随机数" },
    { name: "rand.normal", sig: "rand.normal(种子, 第几个=0)", summary: "标准正态伪随机数" },
  ],
};
