// The open-source notice (licenses.txt): every component of the web interface
// and of the native program, grouped by identical licence text.

export interface Component {
  name: string;
  version: string;
  license: string;
  source: string;
  // The licence text as shipped with the component; null when none came with it.
  text: string | null;
}

const RULE = "=".repeat(80);
const SEPARATOR = "    ";
const EXPLANATION = "下面每段先列用这份许可证原文的组件（名字 版本 许可证 来源），再是许可证原文。";
const NO_TEXT = "许可证原文没有随包附带，见该组件发布方。";
const UNSTATED = "未注明";

// Line ends, trailing spaces and the blank lines around the text differ between
// copies of one licence; they do not make it another text.
export function normalizeText(text: string): string {
  const lines = text
    .replace(/^\uFEFF/, "")
    .split(/\r\n|\r|\n/)
    .map((l) => l.replace(/[ \t\f\v]+$/, ""));
  while (lines.length && lines[0] === "") lines.shift();
  while (lines.length && lines[lines.length - 1] === "") lines.pop();
  return lines.join("\n");
}

// One field of a component line: on one line, never empty.
function field(value: string): string {
  const v = value.replace(/\s+/g, " ").trim();
  return v === "" ? UNSTATED : v;
}

function compare(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function order(a: Component, b: Component): number {
  return (
    compare(a.name, b.name) ||
    compare(a.version, b.version) ||
    compare(a.license, b.license) ||
    compare(a.source, b.source)
  );
}

function line(c: Component): string {
  return [c.name, c.version, c.license, c.source].map(field).join(SEPARATOR);
}

// The whole notice with CRLF line ends. The same components in any order give
// the same bytes: components are sorted by name and version, groups by their
// first component, and a component listed twice is listed once.
export function formatNotice(title: string, components: readonly Component[]): string {
  const seen = new Set<string>();
  const unique: Component[] = [];
  for (const c of [...components].sort(order)) {
    const key = `${c.name}\u0000${c.version}`;
    if (seen.has(key)) continue;
    seen.add(key);
    unique.push(c);
  }

  const groups = new Map<string, Component[]>();
  const without: Component[] = [];
  for (const c of unique) {
    const text = c.text === null ? "" : normalizeText(c.text);
    if (text === "") {
      without.push(c);
      continue;
    }
    const group = groups.get(text);
    if (group) group.push(c);
    else groups.set(text, [c]);
  }

  const out: string[] = [title, EXPLANATION, `共 ${unique.length} 个组件。`];
  // Map keeps insertion order, and components were inserted sorted, so the
  // groups already come in the order of their first components.
  for (const [text, members] of groups) {
    out.push("", RULE, ...members.map(line), "", ...text.split("\n"));
  }
  if (without.length) out.push("", RULE, ...without.map(line), "", NO_TEXT);
  return out.join("\r\n") + "\r\n";
}
