// Decimal rounding on the shortest decimal text of a number, and the number
// text used wherever a number becomes text. Never toFixed, toLocaleString or
// Intl: the texts must be the same in every engine.

// A decimal: its digits (no leading zeros; "" is zero) with the point after
// `point` of them (may be negative or beyond the digits).
interface Decimal {
  neg: boolean;
  digits: string;
  point: number;
}

function decimal_of(x: number): Decimal {
  const neg = x < 0 || Object.is(x, -0);
  let s = String(Math.abs(x));
  let exp = 0;
  const e = s.indexOf("e");
  if (e >= 0) {
    exp = Number(s.slice(e + 1));
    s = s.slice(0, e);
  }
  const dot = s.indexOf(".");
  let digits = dot >= 0 ? s.slice(0, dot) + s.slice(dot + 1) : s;
  let point = (dot >= 0 ? dot : s.length) + exp;
  let lead = 0;
  while (lead < digits.length && digits[lead] === "0") lead++;
  digits = digits.slice(lead);
  point -= lead;
  return { neg, digits, point };
}

// Rounds half away from zero to `places` digits after the point, carrying through nines.
function round_decimal(d: Decimal, places: number): Decimal {
  const keep = d.point + places;
  if (keep >= d.digits.length) return d;
  if (keep < 0) return { neg: d.neg, digits: "", point: 0 };
  const kept = d.digits.slice(0, keep).split("");
  let point = d.point;
  if (d.digits.charCodeAt(keep) >= 53 /* "5" */) {
    let i = kept.length - 1;
    while (i >= 0 && kept[i] === "9") kept[i--] = "0";
    if (i >= 0) kept[i] = String.fromCharCode(kept[i].charCodeAt(0) + 1);
    else {
      kept.unshift("1");
      point++;
    }
  }
  let digits = kept.join("");
  let lead = 0;
  while (lead < digits.length && digits[lead] === "0") lead++;
  digits = digits.slice(lead);
  return { neg: d.neg, digits, point: digits ? point - lead : 0 };
}

const group = (int: string) => int.replace(/\B(?=(\d{3})+$)/g, ",");

function render(d: Decimal, places: number, thousands: boolean): string {
  const { digits, point } = d;
  let int = "";
  for (let i = 0; i < point; i++) int += i < digits.length ? digits[i] : "0";
  if (!int) int = "0";
  let frac = "";
  for (let i = point; i < point + places; i++) frac += i >= 0 && i < digits.length ? digits[i] : "0";
  const sign = d.neg && /[1-9]/.test(digits) ? "-" : "";
  return sign + (thousands ? group(int) : int) + (places > 0 ? "." + frac : "");
}

// `x` rounded to `places` (a whole number >= 0) as text with exactly that many decimals.
export function fixed(x: number, places: number, thousands = false): string {
  return render(round_decimal(decimal_of(x), places), places, thousands);
}

// `x` × 100 by moving the point, rounded to `places`.
export function percent_text(x: number, places: number): string {
  const d = decimal_of(x);
  return render(round_decimal({ ...d, point: d.point + 2 }, places), places, false);
}

// `x` rounded to `places` decimals, as a number.
export function roundTo(x: number, places: number): number {
  const d = round_decimal(decimal_of(x), places);
  if (!d.digits) return 0;
  const v = Number(`${d.digits}e${d.point - d.digits.length}`);
  return d.neg ? -v : v;
}

// The number text: at most 6 decimals, no trailing zeros, never an exponent.
export function numStr(x: number, thousands = false): string {
  const s = fixed(x, 6, thousands);
  return s.replace(/\.?0+$/, "");
}
