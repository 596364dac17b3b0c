// Small repairs of the assistant's usual writing habits before the Markdown is
// parsed: a table's end, maths delimiters and emphasis beside Chinese
// punctuation. Fenced code is left alone throughout; the remark plugin at the
// end cuts bare links where they run into Chinese text.
import type { Link, Parent, PhrasingContent, Root, Text } from "mdast";

export const ZWSP = "\u200B";

// The text's lines, each marked as inside (or being a line of) a fenced code block.
function fenced(lines: readonly string[]): boolean[] {
  const out: boolean[] = [];
  let open: { ch: string; n: number } | null = null;
  for (const line of lines) {
    const m = /^\s*(`{3,}|~{3,})/.exec(line);
    if (open) {
      out.push(true);
      if (m && m[1][0] === open.ch && m[1].length >= open.n) open = null;
    } else if (m) {
      out.push(true);
      open = { ch: m[1][0], n: m[1].length };
    } else out.push(false);
  }
  return out;
}

// Runs of lines outside fences go through `f` as one text; fence lines are kept.
function outsideFences(text: string, f: (chunk: string) => string): string {
  const lines = text.split("\n");
  const inFence = fenced(lines);
  const out: string[] = [];
  let run: string[] = [];
  const flush = () => {
    if (run.length) out.push(f(run.join("\n")));
    run = [];
  };
  lines.forEach((line, i) => {
    if (inFence[i]) {
      flush();
      out.push(line);
    } else run.push(line);
  });
  flush();
  return out.join("\n");
}

// ---- tables ----

const DELIMITER_ROW = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

function cellCount(line: string): number {
  let t = line.replace(/\\\|/g, "").trim();
  if (t.startsWith("|")) t = t.slice(1);
  if (t.endsWith("|")) t = t.slice(0, -1);
  return t.split("|").length;
}

export function separate_tables(text: string): string {
  if (!text.includes("|")) return text;
  const lines = text.split("\n");
  const inFence = fenced(lines);
  const out: string[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (
      inFence[i] ||
      !line.includes("|") ||
      i + 1 >= lines.length ||
      inFence[i + 1] ||
      !DELIMITER_ROW.test(lines[i + 1])
    ) {
      out.push(line);
      i++;
      continue;
    }
    const piped = line.trim().startsWith("|");
    const cells = cellCount(line);
    out.push(line, lines[i + 1]);
    i += 2;
    for (; i < lines.length; i++) {
      const row = lines[i];
      if (row.trim() === "") break;
      const fits = !inFence[i] && (piped ? row.trim().startsWith("|") : row.includes("|") && cellCount(row) === cells);
      if (!fits) {
        out.push("");
        break;
      }
      out.push(row);
    }
  }
  return out.join("\n");
}

// ---- maths ----

const ENVIRONMENTS = new Set([
  ..."equation align alignat gather".split(" ").flatMap((e) => [e, `${e}*`]),
  ..."aligned gathered split cases dcases rcases matrix pmatrix bmatrix Bmatrix vmatrix Vmatrix smallmatrix array".split(
    " ",
  ),
]);

// The opening of a single-dollar inline formula at `at` (just after the "$"): the index of the closing "$", or -1.
function inlineClose(s: string, at: number): number {
  let j = at;
  while (j < s.length && s[j] !== "$" && s[j] !== "\n") j += s[j] === "\\" ? 2 : 1;
  if (j >= s.length || s[j] !== "$" || j === at) return -1;
  if (/[0-9]/.test(s[j + 1] ?? "")) return -1;
  const content = s.slice(at, j);
  const tight = !/\s/.test(content[0]) && !/[\s\\]/.test(content[content.length - 1]);
  const spaced = /^\s+[^\s0-9][\s\S]*\s$/.test(content);
  return tight || spaced ? j : -1;
}

// Where the line of position `at` begins.
const lineStart = (s: string, at: number) => s.lastIndexOf("\n", at - 1) + 1;
const lineEnd = (s: string, at: number) => {
  const n = s.indexOf("\n", at);
  return n < 0 ? s.length : n;
};

function mathBody(content: string, tableRow: boolean): string {
  let c = content.replace(/\\label\{[^}]*\}/g, "");
  if (tableRow) c = c.replace(/\\\||\|/g, (m) => (m === "|" ? "\\vert{}" : "\\Vert{}"));
  return c;
}

function repairMathChunk(s: string): string {
  let out = "";
  let i = 0;
  // Writes display maths from `start` (the opener) to `end` (after the closer).
  const display = (start: number, end: number, content: string) => {
    const ls = lineStart(s, start);
    const before = s.slice(ls, start);
    const quote = /^(\s*>)*\s*/.exec(before)![0];
    const alone = before.slice(quote.length).trim() === "" && s.slice(end, lineEnd(s, end)).trim() === "";
    const row = s.slice(ls).trimStart().startsWith("|");
    const inner = quote.includes(">")
      ? content
          .split("\n")
          .map((l, k) => (k > 0 ? l.replace(/^(\s*>)*\s?/, "") : l))
          .join("\n")
      : content;
    const body = mathBody(inner, row);
    if (alone) {
      const prefix = quote.replace(/\s+$/, "") + (quote.includes(">") ? " " : "");
      out += `$$\n${body
        .trim()
        .split("\n")
        .map((l) => prefix + l)
        .join("\n")}\n${prefix}$$`;
    } else out += `$\\displaystyle ${body.replace(/\s*\n\s*/g, " ").trim()}$`;
    i = end;
  };
  while (i < s.length) {
    const c = s[i];
    if (c === "`") {
      const run = /^`+/.exec(s.slice(i))![0];
      const close = s.indexOf(run, i + run.length);
      const end = close < 0 ? i + run.length : close + run.length;
      out += s.slice(i, end);
      i = end;
      continue;
    }
    if (c === "\\") {
      const next = s[i + 1] ?? "";
      if (next === "(" || next === "[") {
        const closer = next === "(" ? "\\)" : "\\]";
        const close = s.indexOf(closer, i + 2);
        if (close >= 0 && s.slice(i + 2, close).trim() !== "") {
          const content = s.slice(i + 2, close);
          if (next === "(") {
            out += `$${mathBody(content, s.slice(lineStart(s, i)).trimStart().startsWith("|"))}$`;
            i = close + 2;
          } else display(i, close + 2, content);
          continue;
        }
      }
      const env = /^\\begin\{([A-Za-z]+\*?)\}/.exec(s.slice(i));
      if (env && ENVIRONMENTS.has(env[1])) {
        const end = `\\end{${env[1]}}`;
        const close = s.indexOf(end, i + env[0].length);
        if (close >= 0) {
          display(i, close + end.length, s.slice(i, close + end.length));
          continue;
        }
        out += "\\";
        i += 1;
        continue;
      }
      out += s.slice(i, i + 2);
      i += 2;
      continue;
    }
    if (c === "$") {
      if (s[i + 1] === "$") {
        const close = s.indexOf("$$", i + 2);
        if (close >= 0 && s.slice(i + 2, close).trim() !== "") {
          display(i, close + 2, s.slice(i + 2, close));
          continue;
        }
        out += "\\$\\$";
        i += 2;
        continue;
      }
      const close = inlineClose(s, i + 1);
      if (close >= 0) {
        out += `$${mathBody(s.slice(i + 1, close), s.slice(lineStart(s, i)).trimStart().startsWith("|"))}$`;
        i = close + 1;
        continue;
      }
      out += "\\$";
      i += 1;
      continue;
    }
    out += c;
    i += 1;
  }
  return out;
}

export function repair_math(text: string): string {
  if (!text.includes("$") && !text.includes("\\")) return text;
  return outsideFences(text, repairMathChunk);
}

// ---- emphasis beside Chinese punctuation ----

const PUNCT = "\\u3001-\\u303F\\uFF01-\\uFF0F\\uFF1A-\\uFF20\\uFF3B-\\uFF40\\uFF5B-\\uFF65\\u2010-\\u2027·¥￥";
const PUNCT_THEN_RUN = new RegExp(`([${PUNCT}])(\\*+)`, "g");
const RUN_THEN_PUNCT = new RegExp(`(\\*+)([${PUNCT}])`, "g");

function emphasisLine(line: string): string {
  // Code spans stay as written: only the pieces between them change.
  return line
    .split(/(`+[^`]*`+)/)
    .map((piece, k) =>
      k % 2 === 1 ? piece : piece.replace(PUNCT_THEN_RUN, `$1${ZWSP}$2`).replace(RUN_THEN_PUNCT, `$1${ZWSP}$2`),
    )
    .join("");
}

export function repair_emphasis(text: string): string {
  if (!text.includes("*")) return text;
  return outsideFences(text, (chunk) => chunk.split("\n").map(emphasisLine).join("\n"));
}

// Tables, then maths, then emphasis.
export const repair_text = (text: string): string => repair_emphasis(repair_math(separate_tables(text)));

// ---- bare links ----

const CUT = /[\s<，。、；：！？）」』】》〉…—\u3000-\u303F\uFF00-\uFFEF\u4E00-\u9FFF]/u;
const BARE = /^(https?:\/\/|www\.)/i;
const FURTHER = /https?:\/\//i;

// A link's own text cut where the address ends; null when the text is not a bare address or needs no cut.
export function cut_bare_link(text: string): { link: string; rest: string } | null {
  if (!BARE.test(text)) return null;
  const at = text.search(CUT);
  if (at <= 0) return null;
  return { link: text.slice(0, at), rest: text.slice(at) };
}

const linkTo = (address: string): Link => ({
  type: "link",
  url: /^www\./i.test(address) ? `http://${address}` : address,
  children: [{ type: "text", value: address }],
});

// Plain text in which "http://" or "https://" starts a further link.
function restNodes(rest: string): PhrasingContent[] {
  const at = rest.search(FURTHER);
  if (at < 0) return [{ type: "text", value: rest }];
  const head: PhrasingContent[] = at > 0 ? [{ type: "text", value: rest.slice(0, at) }] : [];
  const tail = rest.slice(at);
  const cut = cut_bare_link(tail);
  if (!cut) return [...head, linkTo(tail)];
  return [...head, linkTo(cut.link), ...restNodes(cut.rest)];
}

function visit(parent: Parent): void {
  for (let k = 0; k < parent.children.length; k++) {
    const node = parent.children[k];
    if (node.type === "link" && node.children.length === 1 && node.children[0].type === "text") {
      const text = (node.children[0] as Text).value;
      const written = node.url === text || node.url === `http://${text}` || node.url === `mailto:${text}`;
      const cut = written ? cut_bare_link(text) : null;
      if (cut) {
        const nodes = [linkTo(cut.link), ...restNodes(cut.rest)];
        parent.children.splice(k, 1, ...(nodes as typeof parent.children));
        k += nodes.length - 1;
        continue;
      }
    }
    if ("children" in node) visit(node as Parent);
  }
}

// A remark plugin: bare addresses (the link text is the address) end at the first space, "<",
// Chinese punctuation, full-width or Chinese character; the rest is text again.
export function remarkBareLinks() {
  return (tree: Root) => visit(tree);
}
