// Texts of the message rows: channel labels, the status line's label and the
// head of the sub-task list.
import { duration } from "../../../lib/time";
import type { ChatHelper } from "../../../api";

const CHANNELS: Record<string, { row: string; short: string }> = {
  wechat: { row: "来自微信", short: "微信" },
  telegram: { row: "来自 Telegram", short: "Telegram" },
  feishu_app: { row: "来自飞书", short: "飞书" },
  dingtalk_app: { row: "来自钉钉", short: "钉钉" },
  wecom_app: { row: "来自企业微信", short: "企业微信" },
  call: { row: "打电话时说的", short: "电话" },
  feishu_group: { row: "飞书群", short: "飞书群" },
  dingtalk_group: { row: "钉钉群", short: "钉钉群" },
  wecom_group: { row: "企业微信群", short: "企业微信群" },
};

// The label under an own message that came through a channel; a channel this
// page does not know yet is named by its own value rather than passed off as WeChat.
export function viaLabel(via: unknown): string | null {
  if (typeof via !== "string" || via === "") return null;
  return CHANNELS[via]?.row ?? via;
}

// The channel's short name, as summaries write it.
export function viaShort(via: unknown): string | null {
  if (typeof via !== "string" || via === "") return null;
  return CHANNELS[via]?.short ?? via;
}

export interface Activity {
  phase?: unknown;
  live?: string | null;
  steps: number;
}

// What the status line says while a turn runs, and its accessible label.
export function statusLabel(a: Activity): { text: string; aria: string } {
  const label =
    a.phase === "compacting"
      ? "正在整理前面的对话"
      : a.phase === "retrying"
        ? "模型有点忙，正在重试"
        : a.live
          ? "正在回复"
          : "正在思考";
  return a.steps > 0
    ? { text: `${label} · ${a.steps} 步`, aria: `${label}，已经做了 ${a.steps} 步` }
    : { text: label, aria: label };
}

export type Helper = ChatHelper;

export type HelperState = "running" | "done" | "failed";

export const helperState = (h: Helper): HelperState =>
  h.status === "running" ? "running" : h.status === "done" ? "done" : "failed";

const secondsOf = (h: Helper) => (typeof h.seconds === "number" && Number.isFinite(h.seconds) ? h.seconds : 0);

// The head of the sub-task list: how many, how many still run, and their time together.
export function helpersHead(list: readonly Helper[]): { text: string; running: number; total: string } {
  const running = list.filter((h) => helperState(h) === "running").length;
  const text = running === 0 ? `开了 ${list.length} 个帮手，都做完了` : `开了 ${list.length} 个帮手，${running} 个在跑`;
  return { text, running, total: duration(list.reduce((s, h) => s + secondsOf(h), 0)) };
}
