// Size and storage texts of the files, storage and delete dialogs.

const UNITS = ["KB", "MB", "GB", "TB"];

// Below 1,024 bytes "n B"; else KB..TB, one decimal for GB and TB and for
// values below 10, else a whole number.
export function storageSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1024)
    return `${Number.isFinite(bytes) ? Math.max(0, Math.round(bytes)) : 0} B`;
  let v = bytes;
  let u = -1;
  while (v >= 1024 && u < UNITS.length - 1) {
    v /= 1024;
    u++;
  }
  const oneDecimal = u >= 2 || v < 10;
  return `${oneDecimal ? v.toFixed(1) : Math.round(v)} ${UNITS[u]}`;
}

export function storageUse(used: number, capacity?: number | null): { text: string; share: number } {
  const known = typeof capacity === "number" && capacity > 0;
  return {
    text: known ? `已用 ${storageSize(used)} / ${storageSize(capacity)}` : `已用 ${storageSize(used)}`,
    share: known ? Math.min(1, used / capacity) : 0,
  };
}

export function deleteChatFolderText(name: string): string {
  return `删掉对话「${name}」？对话记录和它做的文件一起删掉，不能恢复。`;
}

export function deleteStoredItemText(name: string, size: string): string {
  return `删掉「${name}」（${size}）？删了找不回。`;
}

// The note beside an item that cannot be deleted here (none for folders and files).
export function undeletableNote(item: { name: string; clearKind?: string; kind?: string }): string | null {
  if (item.kind === "folder" || item.kind === "file") return null;
  if (item.clearKind === "checkpoints") return "Tovix 改文件前留的，30 天后自己清掉；现在清，之前那几轮就不能撤销了。";
  if (item.name === "内置浏览器的资料") return "到「连接」页退出不用的网站，或者点「全部清除」。";
  if (item.name === "分享出去的文件") return "打开那个文件，在「分享链接」里撤销，这份就删掉；链接到期也会自己清。";
  return "这里删不了，现在还没有单独清理的入口。";
}
