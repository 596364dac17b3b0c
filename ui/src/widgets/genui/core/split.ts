// Cuts a block's source (newlines already "\n") into statements in one
// forward pass.
//
// A statement ends at a newline outside strings and brackets. Inside brackets
// it also ends, broken, when the next line looks like a statement start. A
// string left open at the end of the text is cut at the first later line that
// looks like a statement start, and splitting goes on from there. Once one
// string has run to the end, every string opened after it would too (whether
// a quote closes a string depends only on the backslashes right before it), so
// later strings are not scanned again: that keeps adversarial quoting linear.

export interface Piece {
  start: number;
  end: number;
  line: number;
  // done: ended at a newline; broken: cut before a new statement; last: the
  // rest of the text, without a newline after it.
  state: "done" | "broken" | "last";
  open: "string" | "bracket" | null;
  // For open strings, the line on which the string began.
  stringLine: number;
}

const START = /[ \t]*(?:\$?[A-Za-z_][A-Za-z0-9_]*[ \t]*=(?![=>])|fallback[ \t]*:)/y;

export function looks_like_start(src: string, pos: number): boolean {
  START.lastIndex = pos;
  return START.test(src);
}

const BLANK = /^[ \t\n]*$/;

export function split_statements(src: string): Piece[] {
  const n = src.length;
  const out: Piece[] = [];
  let start = 0;
  let startLine = 1;
  let depth = 0;
  let line = 1;
  let i = 0;
  // Set once a string has run to the end of the text.
  let runaway = false;
  const push = (end: number, state: Piece["state"], open: Piece["open"], stringLine = 0) => {
    if (!BLANK.test(src.slice(start, end))) out.push({ start, end, line: startLine, state, open, stringLine });
  };

  while (i < n) {
    const c = src.charCodeAt(i);
    if (c === 34 /* " */) {
      const stringLine = line;
      if (!runaway) {
        let j = i + 1;
        let l = line;
        for (; j < n; j++) {
          const d = src.charCodeAt(j);
          if (d === 92 /* \ */) {
            j++;
            if (j < n && src.charCodeAt(j) === 10) l++;
          } else if (d === 10) l++;
          else if (d === 34) break;
        }
        if (j < n) {
          i = j + 1;
          line = l;
          continue;
        }
        runaway = true;
      }
      // The string runs to the end: cut at the first later line that looks like a statement start.
      let p = src.indexOf("\n", i);
      let l = stringLine;
      while (p >= 0) {
        p++;
        l++;
        if (looks_like_start(src, p)) break;
        p = src.indexOf("\n", p);
      }
      if (p < 0) {
        push(n, "last", "string", stringLine);
        return out;
      }
      push(p - 1, "broken", "string", stringLine);
      start = i = p;
      startLine = line = l;
      depth = 0;
      continue;
    }
    if (c === 10) {
      if (depth === 0) {
        push(i, "done", null);
        start = i + 1;
        startLine = line + 1;
      } else if (looks_like_start(src, i + 1)) {
        push(i, "broken", "bracket");
        start = i + 1;
        startLine = line + 1;
        depth = 0;
      }
      line++;
    } else if (c === 40 || c === 91 || c === 123) depth++;
    else if ((c === 41 || c === 93 || c === 125) && depth > 0) depth--;
    i++;
  }
  push(n, "last", depth > 0 ? "bracket" : null);
  return out;
}
