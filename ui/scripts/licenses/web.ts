/// <reference types="node" />
// The npm packages whose modules the bundle holds, read from their package.json
// and the licence file beside it.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import type { Component } from "./notice.ts";

// The folder of the package a bundled module comes from, or null for our own
// modules. Module ids may carry a query ("?inline") and a leading NUL byte.
export function packageDirOf(id: string): string | null {
  const path = id
    .replace(/^\0/, "")
    .replace(/[?#].*$/, "")
    .replaceAll("\\", "/");
  const at = path.lastIndexOf("/node_modules/");
  if (at < 0) return null;
  const rest = path.slice(at + "/node_modules/".length).split("/");
  const parts = rest[0]?.startsWith("@") ? 2 : 1;
  if (rest.length <= parts || rest.slice(0, parts).some((s) => s === "")) return null;
  return path.slice(0, at) + "/node_modules/" + rest.slice(0, parts).join("/");
}

// The package of a virtual module that a build tool adds to the bundle
// ("\0vite/preload-helper.js" is vite's code): found from `root` up, as Node
// finds packages.
export function virtualPackageDir(id: string, root: string): string | null {
  const m = /^\0((?:@[\w.-]+\/)?[\w.-]+)\//.exec(id);
  if (!m) return null;
  for (let dir = root; ; dir = dirname(dir)) {
    const candidate = join(dir, "node_modules", m[1]!);
    if (existsSync(join(candidate, "package.json"))) return candidate.replaceAll("\\", "/");
    if (dirname(dir) === dir) return null;
  }
}

// A browsable address from the repository field: "git+https://…/x.git",
// "git://…", "git@github.com:o/r.git", "github:o/r" and "o/r" all name a page.
export function repositoryUrl(repository: unknown): string {
  const field = typeof repository === "string" ? repository : (repository as { url?: unknown } | null)?.url;
  if (typeof field !== "string") return "";
  let url = field.trim().replace(/^git\+/, "");
  const hosts: Record<string, string> = { github: "github.com", gitlab: "gitlab.com", bitbucket: "bitbucket.org" };
  const short = /^(?:(github|gitlab|bitbucket):)?([\w.-]+\/[\w.-]+)$/.exec(url);
  if (short) return `https://${hosts[short[1] ?? "github"]}/${short[2]!.replace(/\.git$/, "")}`;
  const scp = /^(?:ssh:\/\/)?git@([^:/]+)[:/](.+)$/.exec(url);
  if (scp) url = `https://${scp[1]}/${scp[2]}`;
  return url.replace(/^git:\/\//, "https://").replace(/\.git$/, "");
}

// The SPDX expression of the license field, or the old licenses array.
export function licenseName(pkg: { license?: unknown; licenses?: unknown }): string {
  const one = (l: unknown): string =>
    typeof l === "string"
      ? l
      : typeof (l as { type?: unknown } | null)?.type === "string"
        ? (l as { type: string }).type
        : "";
  const direct = one(pkg.license);
  if (direct) return direct;
  if (Array.isArray(pkg.licenses)) return pkg.licenses.map(one).filter(Boolean).join(" OR ");
  return "";
}

const LICENSE_FILE = /^(licen[cs]e|copying)([.\-_].*)?$/i;

// The package's licence files (LICENSE, LICENCE.md, COPYING, LICENSE-MIT, …)
// joined in name order, or null when it ships none.
export function licenseText(dir: string): string | null {
  const names = readdirSync(dir)
    .filter((n) => LICENSE_FILE.test(n) && statSync(join(dir, n)).isFile())
    .sort();
  if (names.length === 0) return null;
  return names.map((n) => readFileSync(join(dir, n), "utf8")).join("\n\n");
}

// One component per package folder among the module ids; `root` is the project
// folder, where the build tools' virtual modules are looked up.
export function webComponents(moduleIds: Iterable<string>, root: string): Component[] {
  const dirs = new Set<string>();
  for (const id of moduleIds) {
    const dir = packageDirOf(id) ?? virtualPackageDir(id, root);
    if (dir) dirs.add(dir);
  }
  return [...dirs].sort().map((dir) => {
    const pkg = JSON.parse(readFileSync(join(dir, "package.json"), "utf8")) as Record<string, unknown>;
    const source = repositoryUrl(pkg.repository) || (typeof pkg.homepage === "string" ? pkg.homepage : "");
    return {
      name: String(pkg.name ?? dir.slice(dir.lastIndexOf("/node_modules/") + 14)),
      version: String(pkg.version ?? ""),
      license: licenseName(pkg),
      source,
      text: licenseText(dir),
    };
  });
}
