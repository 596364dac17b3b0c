// The files panel's rules: names, where items may move, the viewer's text
// cut, the confirm texts and the failure texts of a batch.
import type { FileItem } from "../../api";
import { sizeText } from "../../lib/time";

export const UPLOAD_MAX_BYTES = 100 * 1024 * 1024;
export const TEXT_MAX_BYTES = 256 * 1024;
export const ROW_DRAG_TYPE = "application/x-tovix-file";

export interface Entry extends FileItem {
  name?: string;
  own?: boolean;
  modifiedAt?: number;
  files?: number;
  bytes?: number;
}

export function nameProblem(name: string): string | null {
  if (name.trim() === "") return "名字不能空着";
  if (name.includes("/")) return "名字里不能有斜杠";
  if (name.startsWith(".")) return "名字不能用点开头";
  return null;
}

export const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);
export const parentOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "");
export const depthOf = (path: string) => path.split("/").length - 1;
export const isInside = (path: string, folder: string) => path.startsWith(`${folder}/`);

// The moved paths without those that lie inside another moved item.
export function topmost(paths: readonly string[]): string[] {
  return paths.filter((p) => !paths.some((q) => q !== p && isInside(p, q)));
}

// Where the moved items can go: "" for the top level, then every folder not
// the assistant's own, not moved nor inside a moved item, and not already
// the parent of all of them.
export function moveTargets(items: readonly Entry[], moving: readonly string[]): string[] {
  const moved = topmost(moving);
  const parents = new Set(moved.map(parentOf));
  const sameParent = parents.size === 1 ? [...parents][0] : null;
  const folders = items
    .filter((i) => i.dir && !i.own)
    .map((i) => i.path)
    .filter((p) => !moved.some((m) => p === m || isInside(p, m)));
  return ["", ...folders].filter((t) => t !== sameParent);
}

// Dropping rows on a folder: the moves to make, none when it makes no sense.
export function dropMoves(items: readonly Entry[], moving: readonly string[], target: string): [string, string][] {
  if (!moveTargets(items, moving).includes(target)) return [];
  return topmost(moving)
    .filter((p) => parentOf(p) !== target)
    .map((p) => [p, target ? `${target}/${baseName(p)}` : baseName(p)]);
}

// At most `max` bytes of the text's UTF-8, never splitting a character.
export function cutText(text: string, max = TEXT_MAX_BYTES): { text: string; cut: boolean } {
  const bytes = new TextEncoder().encode(text);
  if (bytes.length <= max) return { text, cut: false };
  let end = max;
  while (end > 0 && (bytes[end] & 0xc0) === 0x80) end--;
  return { text: new TextDecoder().decode(bytes.subarray(0, end)), cut: true };
}

// The files under the given paths (a folder counts its files).
function filesOf(items: readonly Entry[], paths: readonly string[]): { count: number; bytes: number } {
  const chosen = items.filter((i) => !i.dir && paths.some((p) => i.path === p || isInside(i.path, p)));
  return { count: chosen.length, bytes: chosen.reduce((n, i) => n + (i.size ?? 0), 0) };
}

export function deleteQuestion(items: readonly Entry[], paths: readonly string[]): { title: string; text: string } {
  const { count, bytes } = filesOf(items, paths);
  if (paths.length === 1) {
    const item = items.find((i) => i.path === paths[0]);
    const name = baseName(paths[0]);
    return {
      title: item?.dir
        ? `删除文件夹「${name}」和里面的 ${count} 个文件（共 ${sizeText(bytes)}）？`
        : `删除「${name}」？`,
      text: "删完马上点「撤销」还能放回来。",
    };
  }
  const anyFolder = paths.some((p) => items.find((i) => i.path === p)?.dir);
  return {
    title: anyFolder
      ? `删除所选的 ${paths.length} 项（连文件夹里的一共 ${count} 个文件，${sizeText(bytes)}）？`
      : `删除所选的 ${paths.length} 个文件（共 ${sizeText(bytes)}）？`,
    text: "删完马上点「撤销」，这几样一起放回来。",
  };
}

export interface Failure {
  path: string;
  message: string;
}

// "「<name>」<verb>：<error>" for one, "<n> 项<verb>，「<first>」：<error>" for several.
export function failureText(verb: string, failures: readonly Failure[]): string {
  const [first] = failures;
  if (failures.length === 1) return `「${baseName(first.path)}」${verb}：${first.message}`;
  return `${failures.length} 项${verb}，「${baseName(first.path)}」：${first.message}`;
}

// The paths a click selects, given the click's keys, the anchor and the selectable order.
export function clickSelection(
  order: readonly string[],
  current: ReadonlySet<string>,
  anchor: string | null,
  path: string,
  keys: { ctrl: boolean; shift: boolean },
): Set<string> {
  if (keys.shift && anchor !== null && order.includes(anchor)) {
    const [a, b] = [order.indexOf(anchor), order.indexOf(path)].sort((x, y) => x - y);
    return new Set(order.slice(a, b + 1));
  }
  if (keys.ctrl) {
    const next = new Set(current);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    return next;
  }
  return new Set([path]);
}
