// What the account page reads out of its records: sign-in methods, device
// kinds, relative and log times, and the checks of its dangerous dialogs.
import type { IconName } from "../../kit";

export interface DeviceKind {
  name: string;
  icon: IconName;
}

// The device kind of a user agent, first match wins. The Linux rows read this
// program ("Tovix-Linux/<version>") and Linux browsers as a Linux computer; the
// program's agent would otherwise fall through to "浏览器".
const KINDS: [test: (ua: string) => boolean, name: string][] = [
  [(ua) => ua.startsWith("Tovix/") || ua.includes("CFNetwork") || ua.includes("Darwin"), "iPhone 或 Mac"],
  [(ua) => ua.startsWith("Tovix-Mac"), "Mac"],
  [(ua) => ua.startsWith("Tovix-Linux"), "Linux 电脑"],
  [(ua) => /iphone|ios/i.test(ua), "iPhone"],
  [(ua) => /ipad/i.test(ua), "iPad"],
  [(ua) => /android/i.test(ua), "安卓手机"],
  [(ua) => /windows/i.test(ua), "Windows 电脑"],
  [(ua) => /linux/i.test(ua), "Linux 电脑"],
  [(ua) => /macintosh|mac os|darwin/i.test(ua), "Mac"],
];

export function deviceName(userAgent: string): string {
  return KINDS.find(([test]) => test(userAgent))?.[1] ?? "浏览器";
}

// The icon of a device name (a session's own name or one read from its agent).
export function deviceIcon(name: string): IconName {
  if (name === "iPhone 或 Mac" || name.includes("Mac")) return "laptopcomputer";
  if (/iphone|ipad/i.test(name)) return "iphone";
  if (name === "Windows 电脑" || name === "Linux 电脑") return "display";
  return "globe";
}

export function deviceKind(session: { device?: unknown; userAgent?: unknown }): DeviceKind {
  const own = typeof session.device === "string" ? session.device.trim() : "";
  const name = own || deviceName(typeof session.userAgent === "string" ? session.userAgent : "");
  return { name, icon: deviceIcon(name) };
}

// A placeholder address (".invalid", any case) counts as none.
export function realEmail(email: unknown): string {
  return typeof email === "string" && email !== "" && !email.toLowerCase().endsWith(".invalid") ? email : "";
}

export interface SignInMethod {
  key: "phone" | "github" | "apple" | "email";
  title: string;
  value: string;
  on: boolean;
}

export function signInMethods(profile: Record<string, unknown>): SignInMethod[] {
  const phone = typeof profile.phone === "string" ? profile.phone : "";
  const email = realEmail(profile.email);
  const linked = (on: boolean) => (on ? "已关联" : "没关联");
  return [
    { key: "phone", title: "手机号", value: phone || "没绑", on: phone !== "" },
    { key: "github", title: "GitHub", value: linked(profile.githubLinked === true), on: profile.githubLinked === true },
    { key: "apple", title: "苹果", value: linked(profile.appleLinked === true), on: profile.appleLinked === true },
    { key: "email", title: "邮箱", value: email || "没绑", on: email !== "" },
  ];
}

// Seconds ago as "刚刚", minutes, hours or days (rounded).
export function relativeTime(seconds: number, now = Date.now() / 1000): string {
  const ago = Math.max(0, now - seconds);
  if (ago < 45) return "刚刚";
  if (ago < 3600) return `${Math.max(1, Math.round(ago / 60))} 分钟前`;
  if (ago < 86400) return `${Math.round(ago / 3600)} 小时前`;
  return `${Math.round(ago / 86400)} 天前`;
}

const two = (n: number) => String(n).padStart(2, "0");
const dayStart = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

// A log entry's time: the clock today, "昨天 …", "<m>/<d> …" this year, else with the year.
export function logTime(seconds: number, now = new Date()): string {
  const d = new Date(seconds * 1000);
  const clock = `${two(d.getHours())}:${two(d.getMinutes())}`;
  const today = dayStart(now);
  if (dayStart(d) === today) return clock;
  if (dayStart(d) === dayStart(new Date(today - 12 * 3600 * 1000))) return `昨天 ${clock}`;
  if (d.getFullYear() === now.getFullYear()) return `${d.getMonth() + 1}/${d.getDate()} ${clock}`;
  return `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ${clock}`;
}

export const LOG_SHOWN = 5;

// The typed space name, trimmed, must equal the slug exactly.
export function deletionReady(typed: string, slug: string, second: string): boolean {
  return slug !== "" && typed.trim() === slug && second.trim() !== "";
}

export const PASSWORD_MIN = 8;

export function passwordReady(hasPassword: boolean, current: string, next: string): boolean {
  return Array.from(next).length >= PASSWORD_MIN && (!hasPassword || current !== "");
}
