// The assistant's file and image markers ("〔文件：path〕", "〔图片：path〕"),
// the addresses a reply may use, and the plain copy text of a message.
import { block_fallback_text, has_ui_fence, split_reply } from "../genui/core";
import { ZWSP } from "./repair";

const MARKER = /〔(图片|文件)：([^〕\n]*)〕/g;
export const FILE_SCHEME = "tovix-file:";

// The last part of the trimmed path.
export const fileName = (path: string): string => {
  const parts = path.trim().split("/");
  return parts[parts.length - 1] || path.trim();
};

// A path inside the folder's space: relative, with no scheme and no "." or ".." part.
export function workspacePath(path: string): boolean {
  const p = path.trim();
  if (p === "" || p.includes("://") || p.startsWith("/") || p.startsWith("\\")) return false;
  if (/^[a-z][a-z0-9+.-]*:/i.test(p)) return false;
  return p.split("/").every((s) => s !== "." && s !== "..");
}

// Per segment, so "?", "#" and "%" stay part of the name.
const encodePath = (path: string): string => path.split("/").map(encodeURIComponent).join("/");

// The path a marker's (or an image's) address stands for; null when the encoding is broken.
export function decodePath(address: string): string | null {
  try {
    return address.split("/").map(decodeURIComponent).join("/");
  } catch {
    return null;
  }
}

const escapeName = (name: string): string => name.replace(/[[\]\\]/g, (c) => `\\${c}`);

// Markers become their own paragraph: an image, or a link to the file card. Others stay text.
export function expand_markers(text: string): string {
  if (!text.includes("〔")) return text;
  return text.replace(MARKER, (whole, kind: string, path: string) => {
    if (!workspacePath(path)) return whole;
    const name = escapeName(fileName(path));
    const address = encodePath(path.trim());
    return kind === "图片" ? `\n\n![${name}](${address})\n\n` : `\n\n[${name}](${FILE_SCHEME}${address})\n\n`;
  });
}

// What every copy button puts on the clipboard.
export function copy_text(text: string): string {
  let flat = text;
  if (has_ui_fence(text)) {
    const parts = split_reply(text);
    if (parts.some((p) => p.kind === "ui"))
      flat = parts.map((p) => (p.kind === "text" ? p.text : `${block_fallback_text(p.source)}\n`)).join("");
  }
  return flat
    .replace(/〔文件：([^〕\n]*)〕/g, (_m, path: string) => fileName(path))
    .replace(/〔图片：([^〕\n]*)〕/g, (_m, path: string) => `[图片：${fileName(path)}]`)
    .replace(
      /!\[([^\]]*)\]\(([^)\s]*)(?:\s+"[^"]*")?\)/g,
      (_m, alt: string, src: string) => `[图片：${alt || fileName(src)}]`,
    )
    .replaceAll(ZWSP, "");
}
