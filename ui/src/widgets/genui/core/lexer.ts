// Tokens of block programs, read one at a time as the parser asks for them.
import { T } from "./texts";

export type TokenKind = "str" | "num" | "id" | "var" | "op" | "eof";

export interface Token {
  kind: TokenKind;
  // The text of a string (escapes resolved), a number's literal, a name, a
  // variable's name without "$", or an operator.
  text: string;
  line: number;
  // The value of a number.
  value?: number;
}

// A parse error at a line; parse_block turns it into an error record.
export class ParseError extends Error {
  constructor(
    readonly line: number,
    message: string,
  ) {
    super(message);
    this.name = "ParseError";
  }
}

// How a token is shown inside an error message.
export function show_token(t: Token): string {
  if (t.kind === "eof") return T.endToken;
  if (t.kind === "str") return '"…"';
  if (t.kind === "var") return "$" + t.text;
  return t.text;
}

// Operators by their character codes (two-character ones as first * 128 + second).
const TWO = new Map(
  ["..", "**", "==", "!=", "<=", ">=", "&&", "||", "=>"].map((op) => [op.charCodeAt(0) * 128 + op.charCodeAt(1), op]),
);
const ONE: (string | undefined)[] = [];
for (const op of "+-*/%<>!?:,()[]{}.@") ONE[op.charCodeAt(0)] = op;
const WRONG_QUOTES = new Set(["“", "”", "'", "‘", "’"]);
const ESCAPES: Record<string, string> = { n: "\n", t: "\t", r: "\r", '"': '"', "\\": "\\", "\n": "\n" };

const is_digit = (c: number) => c >= 48 && c <= 57;
const is_alpha = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
const is_word = (c: number) => is_alpha(c) || is_digit(c);

export class Lexer {
  private pos: number;
  private line: number;

  constructor(
    private readonly src: string,
    firstLine: number,
    start = 0,
    private readonly end = src.length,
  ) {
    this.pos = start;
    this.line = firstLine;
  }

  next(): Token {
    const s = this.src;
    for (;;) {
      if (this.pos >= this.end) return { kind: "eof", text: "", line: this.line };
      const c = s.charCodeAt(this.pos);
      if (c === 32 || c === 9 || c === 13) this.pos++;
      else if (c === 10) {
        this.pos++;
        this.line++;
      } else break;
    }
    const start = this.pos;
    const line = this.line;
    const c = s.charCodeAt(start);
    if (c === 34) return this.string();
    if (is_digit(c)) return this.number();
    if (is_alpha(c)) {
      let i = start + 1;
      while (i < this.end && is_word(s.charCodeAt(i))) i++;
      this.pos = i;
      return { kind: "id", text: s.slice(start, i), line };
    }
    if (c === 36 /* $ */) {
      if (start + 1 >= this.end || !is_alpha(s.charCodeAt(start + 1))) throw new ParseError(line, T.dollarWithoutName);
      let i = start + 2;
      while (i < this.end && is_word(s.charCodeAt(i))) i++;
      this.pos = i;
      return { kind: "var", text: s.slice(start + 1, i), line };
    }
    if (start + 1 < this.end) {
      const two = TWO.get(c * 128 + s.charCodeAt(start + 1));
      if (two) {
        this.pos += 2;
        return { kind: "op", text: two, line };
      }
    }
    const one = c < 128 ? ONE[c] : undefined;
    if (one) {
      this.pos++;
      return { kind: "op", text: one, line };
    }
    const ch = String.fromCodePoint(s.codePointAt(start)!);
    if (WRONG_QUOTES.has(ch)) throw new ParseError(line, T.wrongQuotes);
    throw new ParseError(line, T.unknownChar(ch));
  }

  private string(): Token {
    const s = this.src;
    const line = this.line;
    let i = this.pos + 1;
    let out = "";
    let run = i;
    while (i < this.end) {
      const c = s.charCodeAt(i);
      if (c === 34) {
        out += s.slice(run, i);
        this.pos = i + 1;
        return { kind: "str", text: out, line };
      }
      if (c === 92 /* \ */) {
        out += s.slice(run, i);
        if (i + 1 >= this.end) break;
        const e = String.fromCodePoint(s.codePointAt(i + 1)!);
        if (!Object.hasOwn(ESCAPES, e)) throw new ParseError(this.line, T.badEscape(e));
        out += ESCAPES[e];
        if (e === "\n") this.line++;
        i += 2;
        run = i;
        continue;
      }
      if (c === 10) this.line++;
      i++;
    }
    throw new ParseError(line, T.unterminatedString);
  }

  private number(): Token {
    const s = this.src;
    const start = this.pos;
    let i = start;
    const digits = () => {
      while (i < this.end && is_digit(s.charCodeAt(i))) i++;
    };
    digits();
    if (s.charCodeAt(i) === 46 && i + 1 < this.end && is_digit(s.charCodeAt(i + 1))) {
      i++;
      digits();
    }
    const e = s.charCodeAt(i);
    if ((e === 101 || e === 69) && i + 1 < this.end) {
      let j = i + 1;
      const sign = s.charCodeAt(j);
      if (sign === 43 || sign === 45) j++;
      if (j < this.end && is_digit(s.charCodeAt(j))) {
        i = j;
        digits();
      }
    }
    this.pos = i;
    const text = s.slice(start, i);
    return { kind: "num", text, line: this.line, value: Number(text) };
  }
}

// All tokens of `text`, its first line numbered `firstLine`, ending with one "eof".
export function tokenize(text: string, firstLine = 1): Token[] {
  const lexer = new Lexer(text, firstLine);
  const out: Token[] = [];
  for (;;) {
    const t = lexer.next();
    out.push(t);
    if (t.kind === "eof") return out;
  }
}
