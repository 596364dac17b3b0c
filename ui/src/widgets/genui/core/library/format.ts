// Number formatting: plain, percent and money, by decimal shifting (never a
// binary multiplication) and without the engine's locale functions.
import { fixed, numStr, percent_text } from "./numtext";
import { isInt, isNum, type Module, type Value } from "./values";

const places_ok = (p: Value | undefined): p is number | undefined | null =>
  p === undefined || p === null || (isInt(p) && p >= 0 && p <= 20);

const CURRENCIES: Record<string, [symbol: string, places: number]> = {
  CNY: ["¥", 2],
  USD: ["$", 2],
  EUR: ["€", 2],
  GBP: ["£", 2],
  JPY: ["¥", 0],
  HKD: ["HK$", 2],
};

function num(x: Value, places?: Value, thousands?: Value): string | null {
  if (!isNum(x) || !places_ok(places)) return null;
  const sep = thousands === true;
  return places === undefined || places === null ? numStr(x, sep) : fixed(x, places, sep);
}

function pct(x: Value, places: Value = 0): string | null {
  if (!isNum(x) || !places_ok(places)) return null;
  return percent_text(x, places ?? 0) + "%";
}

function money(x: Value, code: Value = "CNY", places?: Value): string | null {
  if (!isNum(x) || typeof code !== "string" || !places_ok(places)) return null;
  const c = CURRENCIES[code.toUpperCase()];
  if (!Object.hasOwn(CURRENCIES, code.toUpperCase())) return null;
  const text = fixed(x, places ?? c[1], true);
  return text.startsWith("-") ? "-" + c[0] + text.slice(1) : c[0] + text;
}

export const format: Module = {
  functions: {
    "fmt.num": (args) => num(args[0], args[1], args[2]),
    "fmt.pct": (args) => pct(args[0], args.length > 1 ? args[1] : 0),
    "fmt.money": (args) => money(args[0], args.length > 1 ? args[1] : "CNY", args[2]),
  },
  docs: [
    {
      name: "fmt.num",
      sig: "fmt.num(x, 位数?, 千分位?)",
      summary: "数字转文字，四舍五入；不给位数最多 6 位去尾零；第三个参数 true 加千分位",
    },
    { name: "fmt.pct", sig: "fmt.pct(x, 位数=0)", summary: '0.1234 → "12%"（x 是小数）' },
    {
      name: "fmt.money",
      sig: 'fmt.money(x, 币种="CNY", 位数?)',
      summary: "货币，带符号和千分位；支持 CNY USD EUR GBP JPY HKD",
    },
  ],
};
