// The block-language parser: statements from the splitter, each head read by
// pattern and its expression by recursive descent over tokens that are read
// only as the parser asks for them.
import {
  STEP_NAMES,
  type BinaryOp,
  type BlockError,
  type Node,
  type ParsedBlock,
  type Statement,
  type Step,
  BINARY_LEVEL,
} from "./ast";
import { Lexer, ParseError, show_token, type Token } from "./lexer";
import { is_library_name } from "./library";
import { split_statements, type Piece } from "./split";
import { T, TOO_BIG } from "./texts";

// Expressions nested deeper than this end the statement with TOO_BIG, before
// the engine's own stack limit (which differs between engines) is reached.
export const MAX_DEPTH = 256;

type Arg = { key: string | null; value: Node; at: Token };

class Parser {
  private readonly ahead: Token[] = [];
  private depth = -1;

  constructor(private readonly lexer: Lexer) {}

  peek(k = 0): Token {
    while (this.ahead.length <= k) this.ahead.push(this.lexer.next());
    return this.ahead[k];
  }

  take(): Token {
    return this.ahead.length ? this.ahead.shift()! : this.lexer.next();
  }

  private is(t: Token, op: string): boolean {
    return t.kind === "op" && t.text === op;
  }

  private fail(t: Token, message: string): never {
    throw new ParseError(t.line, message);
  }

  private expect(op: string, what: string | (() => string)): void {
    const t = this.peek();
    if (!this.is(t, op)) this.fail(t, T.missing(typeof what === "string" ? what : what(), show_token(t)));
    this.take();
  }

  private enter(): void {
    if (++this.depth > MAX_DEPTH) this.fail(this.peek(), TOO_BIG);
  }

  expression(): Node {
    this.enter();
    const cond = this.binary(1);
    let node = cond;
    if (this.is(this.peek(), "?")) {
      this.take();
      const yes = this.expression();
      this.expect(":", T.ternaryColon);
      const no = this.expression();
      node = { type: "ternary", cond, yes, no };
    }
    this.depth--;
    return node;
  }

  // Left-associative binary operators of level `min` and tighter, by precedence climbing.
  private binary(min: number): Node {
    let left = this.unary();
    for (;;) {
      const t = this.peek();
      const level = t.kind === "op" ? BINARY_LEVEL[t.text] : undefined;
      if (level === undefined || level < min) return left;
      this.take();
      left = { type: "binary", op: t.text as BinaryOp, left, right: this.binary(level + 1) };
    }
  }

  private unary(): Node {
    const t = this.peek();
    if (this.is(t, "-") || this.is(t, "!")) {
      this.take();
      this.enter();
      const arg = this.unary();
      this.depth--;
      return { type: "unary", op: t.text as "-" | "!", arg };
    }
    const base = this.postfix();
    if (!this.is(this.peek(), "**")) return base;
    this.take();
    this.enter();
    const right = this.unary();
    this.depth--;
    return { type: "binary", op: "**", left: base, right };
  }

  private postfix(): Node {
    let node = this.primary();
    for (;;) {
      const t = this.peek();
      if (this.is(t, ".")) {
        this.take();
        node = { type: "member", object: node, name: this.field() };
      } else if (this.is(t, "[")) {
        this.take();
        const index = this.expression();
        this.expect("]", T.indexBracket);
        node = { type: "index", object: node, index };
      } else return node;
    }
  }

  private field(): string {
    const t = this.take();
    if (t.kind !== "id") this.fail(t, T.dotName);
    return t.text;
  }

  private primary(): Node {
    const t = this.peek();
    switch (t.kind) {
      case "num":
        this.take();
        return { type: "num", value: t.value! };
      case "str":
        this.take();
        return { type: "str", value: t.text };
      case "var":
        this.take();
        return { type: "var", name: t.text };
      case "id":
        return this.name();
      case "eof":
        return this.fail(t, T.unfinished);
    }
    if (this.is(t, "(")) {
      this.take();
      const inner = this.expression();
      this.expect(")", T.parenClose);
      return inner;
    }
    if (this.is(t, "[")) return this.array();
    if (this.is(t, "{")) return this.object();
    if (this.is(t, "@")) this.fail(t, T.stepOutside);
    return this.fail(t, T.misplaced(show_token(t)));
  }

  // An argument or array item: a lambda `x => body` or an expression.
  item(): Node {
    const t = this.peek();
    if (t.kind === "id" && this.is(this.peek(1), "=>")) {
      this.take();
      this.take();
      return { type: "lambda", param: t.text, body: this.expression() };
    }
    return this.expression();
  }

  // The rest of a comma-separated list up to `close` (consumed), a trailing comma allowed.
  private rest<I>(close: string, items: I[], item: () => I): I[] {
    for (;;) {
      const t = this.peek();
      if (this.is(t, close)) {
        this.take();
        return items;
      }
      if (this.is(t, ",")) {
        this.take();
        if (this.is(this.peek(), close)) continue;
        items.push(item());
        continue;
      }
      if (t.kind === "eof") this.fail(t, T.listOpen(close));
      this.fail(t, T.argumentComma(show_token(t)));
    }
  }

  private list<I>(close: string, item: () => I): I[] {
    if (this.is(this.peek(), close)) {
      this.take();
      return [];
    }
    return this.rest(close, [item()], item);
  }

  private array(): Node {
    this.take();
    if (this.is(this.peek(), "]")) {
      this.take();
      return { type: "array", items: [] };
    }
    // The first item is read once; ".." after it makes the range shorthand.
    const first = this.item();
    if (first.type !== "lambda" && this.is(this.peek(), "..")) {
      this.take();
      const to = this.expression();
      this.expect("]", T.rangeBracket);
      return { type: "call", name: "range", args: [first, to] };
    }
    return { type: "array", items: this.rest("]", [first], () => this.item()) };
  }

  private object(): Node {
    this.take();
    const entries: { key: string; value: Node }[] = [];
    for (;;) {
      let t = this.peek();
      if (this.is(t, "}")) {
        this.take();
        return { type: "object", entries };
      }
      if (t.kind === "eof") this.fail(t, T.objectOpen);
      if (t.kind !== "id" && t.kind !== "str") this.fail(t, T.objectKey(show_token(t)));
      this.take();
      const key = t.text;
      this.expect(":", () => T.objectColon(key));
      entries.push({ key, value: this.expression() });
      t = this.peek();
      if (this.is(t, "}")) continue;
      if (this.is(t, ",")) {
        this.take();
        continue;
      }
      if (t.kind === "eof") this.fail(t, T.objectOpen);
      this.fail(t, T.entryComma(show_token(t)));
    }
  }

  private args(): Arg[] {
    this.take();
    return this.list(")", () => {
      const at = this.peek();
      if (at.kind === "id" && this.is(this.peek(1), ":")) {
        this.take();
        this.take();
        return { key: at.text, value: this.item(), at };
      }
      return { key: null, value: this.item(), at };
    });
  }

  private name(): Node {
    const first = this.take();
    let name = first.text;
    const parts: string[] = [];
    while (this.is(this.peek(), ".")) {
      this.take();
      const part = this.field();
      parts.push(part);
      name += "." + part;
    }
    if (this.is(this.peek(), "(")) {
      const dotted = parts.length > 0;
      if (/^[A-Z]/.test(name)) {
        if (dotted) this.fail(first, T.dottedBlock(name));
        if (name === "Action") return this.action();
        return { type: "component", name, args: this.args().map(({ key, value }) => ({ key, value })) };
      }
      const args = this.args();
      if (dotted || is_library_name(name)) {
        const named = args.find((a) => a.key !== null);
        if (named) this.fail(named.at, T.namedArgument(named.key!));
        return { type: "call", name, args: args.map((a) => a.value) };
      }
      if (args.some((a) => a.key !== null))
        return { type: "component", name, args: args.map(({ key, value }) => ({ key, value })) };
      return { type: "call", name, args: args.map((a) => a.value) };
    }
    let node: Node =
      first.text === "true"
        ? { type: "bool", value: true }
        : first.text === "false"
          ? { type: "bool", value: false }
          : first.text === "null"
            ? { type: "null" }
            : { type: "ref", name: first.text };
    for (const part of parts) node = { type: "member", object: node, name: part };
    return node;
  }

  private action(): Node {
    this.take();
    this.expect("[", T.actionList);
    const steps: Step[] = [];
    for (;;) {
      const at = this.peek();
      if (!this.is(at, "@")) this.fail(at, T.stepAt(show_token(at)));
      this.take();
      const nm = this.take();
      const known = nm.kind === "id" && (STEP_NAMES as readonly string[]).includes(nm.text);
      if (!known) this.fail(nm, T.unknownStep(show_token(nm)));
      const open = this.peek();
      if (!this.is(open, "(")) this.fail(open, T.missing(T.stepParen(nm.text), show_token(open)));
      this.take();
      steps.push({ name: nm.text as Step["name"], args: this.list(")", () => this.item()), line: at.line });
      const t = this.peek();
      if (this.is(t, "]")) {
        this.take();
        break;
      }
      if (!this.is(t, ",")) this.fail(t, T.stepComma(show_token(t)));
      this.take();
    }
    this.expect(")", T.actionClose);
    return { type: "action", steps };
  }

  // The statement must end after its expression.
  end(): void {
    const t = this.peek();
    if (t.kind !== "eof") this.fail(t, T.leftover(show_token(t)));
  }
}

// One expression of `text` (its first line numbered `line`), to the end of the
// text; a lambda is allowed when `lambda` is true (function-typed defaults).
export function parse_expression(text: string, line = 1, lambda = false): Node {
  const p = new Parser(new Lexer(text, line));
  const node = lambda ? p.item() : p.expression();
  p.end();
  return node;
}

const HEAD = /[ \t\n]*(?:(fallback)[ \t]*:|(\$?)([A-Za-z_][A-Za-z0-9_]*)[ \t]*=(?![=>]))/y;

type Parsed = { fallback: string } | Statement;

function parse_statement(src: string, piece: Piece): Parsed {
  HEAD.lastIndex = piece.start;
  const m = HEAD.exec(src);
  if (!m || HEAD.lastIndex > piece.end) throw new ParseError(piece.line, T.badHead);
  let line = piece.line;
  for (let i = piece.start; i < HEAD.lastIndex; i++) if (src.charCodeAt(i) === 10) line++;
  const parser = new Parser(new Lexer(src, line, HEAD.lastIndex, piece.end));
  if (m[1]) {
    const t = parser.take();
    if (t.kind !== "str" || parser.peek().kind !== "eof") throw new ParseError(t.line, T.badFallback);
    return { fallback: t.text };
  }
  const expr = parser.expression();
  parser.end();
  const name = m[3];
  const kind = m[2] ? "state" : name === "root" ? "root" : "bind";
  return { kind, name, expr, line: piece.line };
}

export function parse_block(source: string, final: boolean): ParsedBlock {
  const src = source.includes("\r") ? source.replace(/\r\n?/g, "\n") : source;
  const out: ParsedBlock = { fallback: null, statements: [], errors: [], pending: false };
  const error = (line: number, message: string) => out.errors.push({ line, message } satisfies BlockError);
  for (const piece of split_statements(src)) {
    if (piece.state === "broken") {
      if (piece.open === "string") error(piece.stringLine, T.unterminatedString);
      else error(piece.line, T.bracketBeforeStatement);
      continue;
    }
    if (piece.state === "last" && !final) {
      out.pending = true;
      continue;
    }
    if (piece.open === "string") {
      error(piece.stringLine, T.unterminatedString);
      continue;
    }
    if (piece.open === "bracket") {
      error(piece.line, T.bracketOpen);
      continue;
    }
    try {
      const s = parse_statement(src, piece);
      if ("fallback" in s) out.fallback = s.fallback;
      else out.statements.push(s);
    } catch (e) {
      if (!(e instanceof ParseError)) throw e;
      error(e.line, e.message);
    }
  }
  return out;
}
