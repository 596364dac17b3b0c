// Texts of the archive and bin rows.
import { relativeTime } from "./account";

// "<n> 天后彻底删除" (days left rounded up), or "今天彻底删除" when none are left.
export function purgeText(purgeAt: number, now = Date.now() / 1000): string {
  const days = Math.ceil((purgeAt - now) / 86400);
  return days > 0 ? `${days} 天后彻底删除` : "今天彻底删除";
}

export function binCaption(item: { kind?: unknown; lastAt?: unknown; purgeAt?: unknown }, bin: boolean): string {
  const kind = item.kind === "project" ? "文件夹" : "对话";
  const when = bin
    ? purgeText(typeof item.purgeAt === "number" ? item.purgeAt : 0)
    : relativeTime(typeof item.lastAt === "number" ? item.lastAt : 0);
  return `${kind} · ${when}`;
}

export function takenBackText(name: string, reply: unknown): string {
  const n = (reply as { schedules?: unknown } | null | undefined)?.schedules;
  return typeof n === "number" && n > 0 ? `「${name}」拿回来了，${n} 个定时接着跑` : `「${name}」拿回来了`;
}
