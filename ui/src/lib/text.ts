// Small checks pages share.

// A key event that belongs to an input-method composition (Enter then
// confirms a candidate and must not submit).
export { isComposing } from "../kit/layers/escape";

export function checkColour(text: unknown): string {
  return typeof text === "string" && /^#[0-9a-fA-F]{6}$/.test(text) ? text : "#525252";
}

// The first grapheme of a name, "?" for an empty one.
export function firstLetter(name: string): string {
  if (!name) return "?";
  if (typeof Intl !== "undefined" && "Segmenter" in Intl) {
    const first = new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(name)[Symbol.iterator]().next();
    if (!first.done) return first.value.segment;
  }
  return String.fromCodePoint(name.codePointAt(0)!);
}

// A request with a JSON body (POST unless told otherwise).
export function jsonRequest(body: unknown, method = "POST"): RequestInit {
  return { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
}

// An API path from pieces; every piece is percent-encoded.
export function apiPath(strings: TemplateStringsArray, ...pieces: (string | number)[]): string {
  return strings.reduce((out, s, i) => out + s + (i < pieces.length ? encodeURIComponent(String(pieces[i])) : ""), "");
}
