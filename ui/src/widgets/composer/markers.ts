// Attachments travel inside a sentence as marker lines after its body:
// "〔图片：inbox/<name>〕" for an image, "〔文件：inbox/<name>〕" for any other file.
// Also here: the names files are held and saved under, the files refused, and
// how a text too long for one sentence is cut out of the box.
import { codePoints, roomLeft, SENTENCE_LIMIT } from "../../kit";

export const MAX_FILE_BYTES = 104_857_600;
export const INBOX = "inbox/";

export type MarkerKind = "图片" | "文件";

export interface Marker {
  kind: MarkerKind;
  path: string;
}

const MARKER = /〔(图片|文件)：(inbox\/[^〕\n]+)〕/g;

export function splitMarkers(text: string): { body: string; markers: Marker[] } {
  if (!text.includes("：inbox/")) return { body: text, markers: [] };
  const markers: Marker[] = [];
  const kept: string[] = [];
  for (const line of text.split("\n")) {
    const found = [...line.matchAll(MARKER)];
    if (found.length === 0) {
      kept.push(line);
      continue;
    }
    for (const m of found) markers.push({ kind: m[1] as MarkerKind, path: m[2] });
    const rest = line.replace(MARKER, "");
    if (rest.trim() !== "") kept.push(rest);
  }
  return { body: kept.join("\n"), markers };
}

export const markerLine = (m: Marker): string => `〔${m.kind}：${m.path}〕`;

// The body, then one marker a line; a body without markers stays as it is.
export function joinMarkers(body: string, markers: readonly Marker[]): string {
  if (markers.length === 0) return body;
  return `${body}${body ? "\n" : ""}${markers.map(markerLine).join("\n")}`;
}

export const kindOf = (type: string): MarkerKind => (type.startsWith("image/") ? "图片" : "文件");

// "〕" and line breaks would end a marker early and lose the file; they become "_".
export const safeName = (name: string): string => name.replace(/[〕\r\n]/g, "_");

// The name after "inbox/" (or the last path segment).
export const baseName = (path: string): string => (path.startsWith(INBOX) ? path.slice(INBOX.length) : path);

// `name`, or "<stem> (n)<extension>" from n = 2, not in `taken`.
export function uniqueName(name: string, taken: ReadonlySet<string>): string {
  if (!taken.has(name)) return name;
  const dot = name.lastIndexOf(".");
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  for (let n = 2; ; n++) {
    const candidate = `${stem} (${n})${ext}`;
    if (!taken.has(candidate)) return candidate;
  }
}

// A folder dropped or picked: a directory entry, else a file of size 0 with no type and no "." in its name.
export function looksLikeFolder(file: File, isDirectory = false): boolean {
  return isDirectory || (file.size === 0 && !file.type && !file.name.includes("."));
}

export interface Sorted {
  files: File[];
  notes: string[];
}

// Splits off the files that cannot be attached, with a note for each.
export function refuseFiles(files: readonly File[], folders: ReadonlySet<File> = new Set()): Sorted {
  const out: Sorted = { files: [], notes: [] };
  for (const f of files) {
    if (looksLikeFolder(f, folders.has(f))) out.notes.push(`「${f.name}」是文件夹，放不了，先压缩成一个文件`);
    else if (f.size > MAX_FILE_BYTES) out.notes.push(`${f.name} 超过 100 MB，传不了`);
    else out.files.push(f);
  }
  return out;
}

const two = (n: number) => String(n).padStart(2, "0");

// "粘贴的文字-MMDD-HHMMSS.txt" in local time.
export function pastedName(d: Date): string {
  return `粘贴的文字-${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}.txt`;
}

// "screen-<ISO time to the second>.jpg" with ":" and "." as "-".
export function screenName(d: Date): string {
  return `screen-${d.toISOString().slice(0, 19).replace(/[:.]/g, "-")}.jpg`;
}

const grouped = (n: number) => n.toLocaleString("en-US");

// The length that counts against the limit: the body and the quote block.
export function sentenceLength(body: string, quote: string | null): number {
  return codePoints(body) + (SENTENCE_LIMIT - roomLeft(quote));
}

export function tooLongMessage(body: string, quote: string | null): string {
  const quoting = quote !== null && quote !== undefined;
  return `太长了：${quoting ? "加上引用 " : ""}${grouped(sentenceLength(body, quote))} 字，一次最多 ${grouped(SENTENCE_LIMIT)} 字`;
}

// The body with `text` cut out: where it stands verbatim; else, when the common
// start and end of the two cover at least half of the text, only what the body
// has between them; else the body unchanged.
export function cutOut(body: string, text: string): string {
  const at = body.indexOf(text);
  if (at >= 0) return body.slice(0, at) + body.slice(at + text.length);
  const b = Array.from(body);
  const t = Array.from(text);
  let pre = 0;
  while (pre < b.length && pre < t.length && b[pre] === t[pre]) pre++;
  let suf = 0;
  while (suf < b.length - pre && suf < t.length - pre && b[b.length - 1 - suf] === t[t.length - 1 - suf]) suf++;
  if (pre + suf < t.length / 2) return body;
  return b.slice(pre, b.length - suf).join("");
}

// A pasted image gets a name of its own when it has none or the clipboard's "image.png".
export function pastedFileName(file: File, index: number, now = Date.now()): string {
  return !file.name || file.name === "image.png" ? `paste-${now}-${index}.png` : file.name;
}

// A clipboard whose text is empty or one web address attaches its files instead of pasting.
export function pasteAttaches(text: string): boolean {
  const t = text.trim();
  return t === "" || /^https?:\/\/\S+$/i.test(t);
}
