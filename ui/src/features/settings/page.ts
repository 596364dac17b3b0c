// Rules of the settings page that do not draw anything: retention choices and
// when a shorter span asks first, module sub-lines, notification route rows,
// the account card's name and the version line.

const monthDay = (at: number) => {
  const d = new Date(at * 1000);
  return `${d.getMonth() + 1} 月 ${d.getDate()} 日`;
};

export const RETENTION_DAYS = [7, 30, 90, 0] as const;

export const retentionLabel = (days: number) => (days === 0 ? "永不" : `${days} 天`);

// The choices, with a saved value outside them put first.
export function retentionChoices(saved: number): number[] {
  return (RETENTION_DAYS as readonly number[]).includes(saved) ? [...RETENTION_DAYS] : [saved, ...RETENTION_DAYS];
}

// "save" at once, or "preview" first: "永不", or a span not shorter than the
// saved one, saves at once; anything shorter (every span after "永不" is) asks.
export function retentionStep(saved: number, chosen: number): "save" | "preview" {
  if (chosen === 0) return "save";
  if (saved !== 0 && chosen >= saved) return "save";
  return "preview";
}

export interface StaleChats {
  count?: unknown;
  oldest?: { at?: unknown; title?: unknown } | null;
}

// The question before a shorter span, or null when it would remove nothing.
export function retentionQuestion(days: number, stale: StaleChats): { title: string; text: string } | null {
  const count = typeof stale.count === "number" ? stale.count : 0;
  if (count <= 0) return null;
  const o = stale.oldest;
  const oldest =
    o && typeof o.at === "number" && typeof o.title === "string"
      ? `（最早的是 ${monthDay(o.at)}的「${o.title}」）`
      : "";
  return {
    title: `改成 ${days} 天？`,
    text: `改成 ${days} 天后，下次清理会删掉 ${count} 条对话${oldest}，先放进「最近删除」，再过 7 天彻底删掉。`,
  };
}

export interface ModuleSetting {
  key: string;
  title: string;
  sub?: string;
  value: boolean;
}

export interface Module {
  id: string;
  title: string;
  summary?: string;
  enabled: boolean;
  active?: boolean;
  requires?: string[];
  settings?: ModuleSetting[];
}

export function readModules(items: unknown): Module[] {
  if (!Array.isArray(items)) return [];
  return items
    .filter((m): m is Record<string, unknown> => !!m && typeof m === "object" && typeof m.id === "string")
    .map((m) => ({
      id: m.id as string,
      title: typeof m.title === "string" ? m.title : (m.id as string),
      summary: typeof m.summary === "string" ? m.summary : "",
      enabled: m.enabled === true,
      active: m.active !== false && m.enabled === true,
      requires: Array.isArray(m.requires) ? m.requires.filter((r): r is string => typeof r === "string") : [],
      settings: Array.isArray(m.settings)
        ? (m.settings as Record<string, unknown>[])
            .filter((s) => s && typeof s.key === "string")
            .map((s) => ({
              key: s.key as string,
              title: typeof s.title === "string" ? s.title : (s.key as string),
              sub: typeof s.sub === "string" ? s.sub : undefined,
              value: s.value === true,
            }))
        : [],
    }));
}

// A module that is on but cannot work yet names what it waits for.
export function moduleSubline(m: Module, all: readonly Module[]): string {
  const summary = m.summary ?? "";
  if (!m.enabled || m.active) return summary;
  const titles = (m.requires ?? []).map((id) => all.find((x) => x.id === id)?.title ?? id);
  return `要先打开「${titles.join("、")}」才用得上。${summary}`;
}

// The body of a module write: its switch and every setting's value.
export function moduleBody(m: Module, enabled: boolean, change: Record<string, boolean> = {}) {
  const settings: Record<string, boolean> = {};
  for (const s of m.settings ?? []) settings[s.key] = s.key in change ? change[s.key] : s.value;
  return { id: m.id, enabled, settings };
}

export interface RoutesData {
  kinds?: { id: string; name: string }[];
  channels?: Record<string, unknown>[];
  routes?: Record<string, string>;
}

export type RouteLayout =
  | { kind: "rows"; rows: { id: string; name: string; value: string; options: [string, string][] }[] }
  | { kind: "all-to-phone" }
  | { kind: "none" };

// One choice row per kind while a channel is paired; else one plain row when kinds exist.
export function routeLayout(data: RoutesData | undefined): RouteLayout {
  const kinds = data?.kinds ?? [];
  const paired = (data?.channels ?? []).filter((c) => c.state === "paired" && typeof c.id === "string");
  if (paired.length === 0) return kinds.length > 0 ? { kind: "all-to-phone" } : { kind: "none" };
  return {
    kind: "rows",
    rows: kinds.map((k) => ({
      id: k.id,
      name: k.name,
      value: data?.routes?.[k.id] ?? "app",
      options: [
        ["app", "手机"],
        ...paired
          .filter((c) => !Array.isArray(c.kinds) || c.kinds.length === 0 || c.kinds.includes(k.id))
          .map((c): [string, string] => [c.id as string, typeof c.name === "string" ? c.name : (c.id as string)]),
      ],
    })),
  };
}

// The name on the account card: the profile's, else the local part of the e-mail address.
export function accountName(profile: { displayName?: unknown } | undefined, email: unknown): string {
  if (typeof profile?.displayName === "string" && profile.displayName.trim()) return profile.displayName;
  return typeof email === "string" ? email.split("@")[0] : "";
}

// The build is the part of the client text after "+".
export function clientBuild(client: string): string {
  const plus = client.indexOf("+");
  return plus < 0 ? "" : client.slice(plus + 1);
}

export function versionLine(
  info: { version: string; client: string } | null,
  ready: string | null | undefined,
): string {
  if (ready) return `新版本 ${ready} 下好了，点右边装`;
  if (info) {
    const build = clientBuild(info.client);
    return build ? `${info.version}（${build}）` : info.version;
  }
  return "网页里预览";
}

// Where the feedback came from, with the contact only when given.
export function feedbackContext(version: string, contact: string) {
  const c = contact.trim();
  return { where: "Linux 设置", version, ...(c ? { contact: c } : {}) };
}

// The health data question's list, leaving out a count that could not be read.
export function healthQuestion(entries: number | null, files: number | null): string {
  const journal = entries === null ? "" : ` ${entries} 条`;
  const labs = files === null ? "" : ` ${files} 份`;
  return `会删这几样，不能恢复：从「健康」传上去的心率、睡眠这些数；你记的健康日志${journal}；上传的化验单${labs}和读出来的指标（包括在 Mac、Windows 上传的）。想留一份，先在上面「导出我的数据」。iPhone 也会停传，以后想用再在 iPhone 上打开。`;
}
