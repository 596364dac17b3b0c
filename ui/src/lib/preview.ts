// Which files the files panel can preview, and a small code colouriser.

export const CODE_EXTENSIONS = new Set([
  "swift",
  "rs",
  "py",
  "js",
  "ts",
  "tsx",
  "jsx",
  "json",
  "html",
  "htm",
  "css",
  "sh",
  "go",
  "java",
  "kt",
  "c",
  "h",
  "cpp",
  "m",
  "rb",
  "php",
  "sql",
  "yaml",
  "yml",
  "toml",
  "xml",
]);
const IMAGES = new Set(["png", "jpg", "jpeg", "gif", "webp", "heic"]);
const PLAIN = new Set(["txt", "log", "csv"]);
const PREVIEW_MAX_BYTES = 2_000_000;

// After the last dot, not a leading one, lower-cased; "" when none.
export function extension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

export type PreviewKind = "image" | "pdf" | "markdown" | "other" | { code: string };

export function previewKind(name: string, size: number): PreviewKind {
  if (size > PREVIEW_MAX_BYTES) return "other";
  const ext = extension(name);
  if (IMAGES.has(ext)) return "image";
  if (ext === "pdf") return "pdf";
  if (ext === "md" || ext === "markdown") return "markdown";
  if (PLAIN.has(ext) || CODE_EXTENSIONS.has(ext)) return { code: ext };
  return "other";
}

export interface CodeSpan {
  start: number;
  end: number;
  kind: "comment" | "string" | "number" | "keyword";
}

const KEYWORDS = new Set(
  "let var const func fn def class struct enum impl trait if else elif for while loop return import from export in is as true false nil null None self pub use mod match case switch break continue async await try throw throws catch new interface type extends implements static public private".split(
    " ",
  ),
);
const HASH_COMMENTS = new Set(["py", "sh", "rb", "yaml", "yml", "toml"]);
const MAX_TEXT = 200_000;
const WORD = /[\p{L}\p{M}\p{Nd}_]/u;
const DIGIT = /[0-9]/;

function isWord(text: string, i: number): boolean {
  if (i >= text.length) return false;
  const cp = text.codePointAt(i)!;
  return WORD.test(String.fromCodePoint(cp));
}

function charLen(text: string, i: number): number {
  return text.codePointAt(i)! > 0xffff ? 2 : 1;
}

// Spans of comments, strings, numbers and keywords; null for texts that are
// not code or are too long to colour.
export function colourCode(ext: string, text: string): CodeSpan[] | null {
  if (!CODE_EXTENSIONS.has(ext) || text.length > MAX_TEXT) return null;
  const hash = HASH_COMMENTS.has(ext);
  const line = hash ? "#" : ext === "sql" ? "--" : "//";
  const spans: CodeSpan[] = [];
  let i = 0;
  while (i < text.length) {
    if (text.startsWith(line, i)) {
      const nl = text.indexOf("\n", i);
      const end = nl < 0 ? text.length : nl;
      spans.push({ start: i, end, kind: "comment" });
      i = end;
      continue;
    }
    if (!hash && text.startsWith("/*", i)) {
      const close = text.indexOf("*/", i + 2);
      const end = close < 0 ? text.length : close + 2;
      spans.push({ start: i, end, kind: "comment" });
      i = end;
      continue;
    }
    const c = text[i];
    if (c === '"' || c === "'" || c === "`") {
      let j = i + 1;
      while (j < text.length) {
        const d = text[j];
        if (d === "\\") {
          j += 2;
          continue;
        }
        if (d === c) {
          j += 1;
          break;
        }
        if (d === "\n" && c !== "`") break;
        j += 1;
      }
      const end = Math.min(j, text.length);
      spans.push({ start: i, end, kind: "string" });
      i = end;
      continue;
    }
    if (isWord(text, i)) {
      let j = i;
      while (j < text.length && isWord(text, j)) j += charLen(text, j);
      const run = text.slice(i, j);
      if (/^[0-9]+$/.test(run)) {
        let end = j;
        if (text[j] === "." && DIGIT.test(text[j + 1] ?? "")) {
          let k = j + 1;
          while (k < text.length && DIGIT.test(text[k])) k++;
          if (!isWord(text, k)) end = k;
        }
        if (!isWord(text, end)) spans.push({ start: i, end, kind: "number" });
        i = end;
        continue;
      }
      if (!DIGIT.test(run[0]) && KEYWORDS.has(run)) spans.push({ start: i, end: j, kind: "keyword" });
      i = j;
      continue;
    }
    i += charLen(text, i);
  }
  return spans;
}
