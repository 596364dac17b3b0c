/// <reference types="node" />
// The Debian packages whose libraries the program links: version and homepage
// from dpkg, licence and source from the package's copyright file.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import type { Component } from "./notice.ts";

export interface NativeEntry {
  name: string;
  // The licence to show when the copyright file names none in machine-readable form.
  license: string;
}

// One package a line: its name, then optionally the licence; "#" starts a comment.
export function parseNativeList(text: string): NativeEntry[] {
  return text.split(/\r?\n/).flatMap((raw) => {
    const [name, ...rest] = raw.replace(/#.*$/, "").trim().split(/\s+/);
    return name ? [{ name, license: rest.join(" ") }] : [];
  });
}

type Paragraph = Map<string, string>;

// RFC 822-style paragraphs; continuation lines join their field.
function paragraphs(text: string): Paragraph[] {
  const out: Paragraph[] = [];
  let current: Paragraph = new Map();
  let key = "";
  for (const line of text.split(/\r?\n/)) {
    if (line.trim() === "") {
      if (current.size) out.push(current);
      current = new Map();
      key = "";
    } else if (/^\s/.test(line)) {
      if (key) current.set(key, current.get(key) + "\n" + line.trim());
    } else {
      const m = /^([\w-]+):\s*(.*)$/.exec(line);
      if (!m) continue;
      key = m[1]!.toLowerCase();
      current.set(key, m[2]!);
    }
  }
  if (current.size) out.push(current);
  return out;
}

// The licence of the whole package ("Files: *") and the upstream address from a
// machine-readable copyright file (DEP-5); empty where the file does not say.
export function parseCopyright(text: string): { license: string; source: string } {
  if (!/^Format:/i.test(text)) return { license: "", source: "" };
  const all = paragraphs(text);
  const source = /\b(?:https?|ftp):\/\/\S+/.exec(all[0]?.get("source") ?? "")?.[0] ?? "";
  const files = all.find((p) => (p.get("files") ?? "").split(/\s+/).includes("*"));
  const withLicense = files?.has("license") ? files : all.find((p) => p.has("license"));
  const license = (withLicense?.get("license") ?? "").split("\n")[0]!.trim();
  return { license, source };
}

export interface NativeOptions {
  dpkgQuery?: string;
  docRoot?: string;
}

// Throws when dpkg-query is missing or a package is not installed: the notice
// must name what the program really links.
export function nativeComponents(entries: readonly NativeEntry[], options: NativeOptions = {}): Component[] {
  const dpkgQuery = options.dpkgQuery ?? "dpkg-query";
  const docRoot = options.docRoot ?? "/usr/share/doc";
  if (entries.length === 0) return [];
  const run = spawnSync(
    dpkgQuery,
    ["-W", "-f=${Package}\\t${db:Status-Status}\\t${Version}\\t${Homepage}\\n", ...entries.map((e) => e.name)],
    {
      encoding: "utf8",
    },
  );
  if (run.error) {
    throw new Error(
      `licenses.txt: cannot run ${dpkgQuery} (${run.error.message}); the list of native components needs Debian's package database`,
    );
  }
  if (run.status !== 0) throw new Error(`licenses.txt: ${dpkgQuery} -W failed: ${run.stderr.trim()}`);
  const installed = new Map<string, { version: string; homepage: string }>();
  for (const line of run.stdout.split("\n")) {
    const [name, status, version, homepage] = line.split("\t");
    if (name && status === "installed" && !installed.has(name))
      installed.set(name, { version: version ?? "", homepage: homepage ?? "" });
  }
  return entries.map((e) => {
    const pkg = installed.get(e.name);
    if (!pkg?.version) throw new Error(`licenses.txt: the Debian package ${e.name} is not installed`);
    let text: string | null = null;
    try {
      text = readFileSync(`${docRoot}/${e.name}/copyright`, "utf8");
    } catch {
      // No copyright file: listed among the components without a licence text.
    }
    const parsed = parseCopyright(text ?? "");
    return {
      name: e.name,
      version: pkg.version,
      license: parsed.license || e.license,
      source: parsed.source || pkg.homepage,
      text,
    };
  });
}
