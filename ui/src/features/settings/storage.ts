// The storage section's reading of GET /space/storage.
import { storageSize, storageUse, undeletableNote } from "../../kit";

export interface StorageItem {
  key: string;
  name: string;
  bytes: number;
  projectId?: string;
  path?: string;
  clear?: string;
}

export type StorageAction = "chat" | "file" | "checkpoints" | null;

export function storageItems(items: unknown): StorageItem[] {
  if (!Array.isArray(items)) return [];
  return items.map((raw) => {
    const i = raw as Record<string, unknown>;
    const projectId = typeof i.projectId === "string" && i.projectId ? i.projectId : undefined;
    const path = typeof i.path === "string" && i.path ? i.path : undefined;
    const name = String(i.name ?? "");
    return {
      key: projectId ?? path ?? name,
      name,
      bytes: typeof i.bytes === "number" ? i.bytes : 0,
      projectId,
      path,
      clear: typeof i.clear === "string" ? i.clear : undefined,
    };
  });
}

export function storageAction(item: StorageItem): StorageAction {
  if (item.projectId) return "chat";
  if (item.path) return "file";
  return item.clear === "checkpoints" ? "checkpoints" : null;
}

// Size, " · 对话" for a chat, then the note of a kind of data.
export function storageLine(item: StorageItem): string {
  const action = storageAction(item);
  const parts = [storageSize(item.bytes)];
  if (action === "chat") parts.push("对话");
  const note =
    action === "chat" || action === "file"
      ? null
      : undeletableNote({ name: item.name, clearKind: item.clear, kind: "data" });
  if (note) parts.push(note);
  return parts.join(" · ");
}

// The first row's text, the share and the warning from 0.8 on (none without a quota).
export function storageHead(used: number, quota: number): { text: string; share: number; warning: string | null } {
  const { text, share } = storageUse(used, quota);
  const warning =
    share >= 1
      ? "满了：删掉些不要的才能再上传、改文件"
      : share >= 0.8
        ? "快满了：删掉些不要的，不然上传、改文件会被拦"
        : null;
  return { text, share, warning };
}
