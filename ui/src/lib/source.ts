// How a folder's code source is described, and how a diff is read.

function isWindowsPath(p: string): boolean {
  return /^[A-Za-z]:/.test(p) || p.startsWith("\\\\");
}

// A path under the home folder as "~…"; other paths unchanged.
export function homeRelative(path: string, home: string): string {
  if (!home) return path;
  const windows = isWindowsPath(home) || isWindowsPath(path);
  const h = home.replace(windows ? /[\\/]+$/ : /\/+$/, "");
  if (!h) return path;
  const norm = (a: string) => a.replace(/\\/g, "/").toLowerCase();
  const same = (a: string, b: string) => (windows ? norm(a) === norm(b) : a === b);
  if (same(path, h)) return "~";
  const head = path.slice(0, h.length);
  const sep = path[h.length];
  if (same(head, h) && (sep === "/" || (windows && sep === "\\"))) return "~" + path.slice(h.length);
  return path;
}

export interface Source {
  id?: string;
  kind: "github" | "folder";
  repo?: string;
  branch?: string;
  workBranch?: string;
  device?: string;
  deviceName?: string;
  path?: string;
  local?: { id: string; path: string } | null;
  pulling?: boolean;
  pulledAt?: number | null;
  error?: string | null;
}

export interface DeviceLike {
  id: string;
  name?: string;
  online?: boolean;
}

export function sourceDescription(source: Source, devices: readonly DeviceLike[], home: string): string {
  if (source.kind === "github") {
    if (source.local) return `GitHub：${source.repo ?? ""} · 本机：${homeRelative(source.local.path, home)}`;
    return `GitHub ${source.repo ?? ""} · 分支 ${source.workBranch || source.branch || ""}`;
  }
  const device = devices.find((d) => d.id === source.device);
  const name = source.deviceName || device?.name || "一台忘掉的电脑";
  // A name that ends in an ASCII character keeps a space before 上.
  const on = name.charCodeAt(name.length - 1) <= 0x7f ? `${name} 上` : `${name}上`;
  return `${on} ${homeRelative(source.path ?? "", home)} · ${device?.online ? "在线" : "不在线"}`;
}

export function sourceStateLine(source: Source): string | null {
  if (source.pulling) return "正在拉一份到云端…";
  if (source.error)
    return source.kind === "github" && !source.pulledAt ? `接上了，但还没拉下来：${source.error}` : source.error;
  return null;
}

// owner/name of a GitHub remote address. User-info before the host (a user
// name and token in https://user:token@github.com/…) is skipped and never kept.
function githubRepo(url: string): string | null {
  const m =
    /^(?:https?|ssh):\/\/(?:[^@/]*@)?github\.com(?::\d+)?\/(.*)$/i.exec(url) ??
    /^(?:[^@/:]+@)?github\.com:(?!\/)(.*)$/i.exec(url);
  if (!m) return null;
  const rest = m[1].replace(/\/+$/, "").replace(/\.git$/, "");
  const parts = rest.split("/");
  return parts.length === 2 && parts.every((p) => p.length > 0) ? rest : null;
}

// owner/repository named by the [remote "origin"] section of a git configuration.
export function repoFromGitConfig(config: string): string | null {
  let inOrigin = false;
  for (const raw of config.split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith("[")) {
      inOrigin = /^\[\s*remote\s+"origin"\s*\]$/.test(line);
      continue;
    }
    if (!inOrigin) continue;
    const m = /^url\s*=\s*(.*)$/.exec(line);
    if (!m) continue;
    return githubRepo(m[1].trim());
  }
  return null;
}

export function changeSummary(files: number, branch: string): string {
  return `改了 ${files} 个文件 · 云端 · ${branch}`;
}

export function pullOffer(branch: string): string {
  return `把「${branch}」拉到我电脑上`;
}

// A repository is already here when a source other than a cloud-only GitHub one has it.
export function repoPresent(repo: string, sources: readonly Source[]): boolean {
  const want = repo.toLowerCase();
  return sources.some((s) => !(s.kind === "github" && !s.local) && (s.repo ?? "").toLowerCase() === want);
}

export type DiffLineKind = "meta" | "added" | "removed" | "plain";

export function diffLines(diff: string): { text: string; kind: DiffLineKind }[] {
  const lines = diff.split(/\r?\n/);
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  let header = true;
  return lines.map((text) => {
    if (header) {
      if (text.startsWith("@@")) header = false;
      return { text, kind: "meta" };
    }
    if (text.startsWith("@@")) return { text, kind: "meta" };
    if (text.startsWith("+")) return { text, kind: "added" };
    if (text.startsWith("-")) return { text, kind: "removed" };
    return { text, kind: "plain" };
  });
}
