// Whether the running version is older than the service's minimum, and the
// short labels of this computer's link status.
import type { UpdateStatus } from "../../bridge/commands";

function pieces(version: string): number[] {
  return version.split(".").map((p) => {
    const n = Number.parseInt(p, 10);
    return /^\d+$/.test(p.trim()) && Number.isFinite(n) ? n : 0;
  });
}

// `minimum` is major.minor.patch, optionally "+" and a build; `build` is the running build or "".
export function isOlder(running: string, build: string, minimum: string): boolean {
  const plus = minimum.indexOf("+");
  const minVersion = plus < 0 ? minimum : minimum.slice(0, plus);
  const minBuild = plus < 0 ? "" : minimum.slice(plus + 1);
  const a = pieces(running);
  const b = pieces(minVersion);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return x < y;
  }
  if (minBuild === "") return false;
  if (/^\d+$/.test(build) && /^\d+$/.test(minBuild)) return BigInt(build) < BigInt(minBuild);
  return build < minBuild;
}

// As the program's update commands answer it.
export type { UpdateStatus };

export function checkAnswer(status: UpdateStatus): string {
  if (status.ready) return `新版本 ${status.ready} 下好了`;
  if (status.downloading) return "正在下新版，下好了会提示";
  return `已经是最新版（${status.current}）`;
}

export const HAND_LABELS: Readonly<Record<string, string>> = {
  signedOut: "没登录",
  connecting: "正在连…",
  online: "在线",
  offline: "断了，正在重连",
  refused: "「让它用这台电脑」这项功能关着",
  browser: "在 App 里才有",
};

// The line menus show for the link status, or null.
export function handStatusLine(status: string, activity?: string | null): string | null {
  if (status === "offline" || status === "refused") return `这台电脑：${HAND_LABELS[status]}`;
  if (status === "online" && activity) return activity;
  return null;
}
