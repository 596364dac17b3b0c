// Checks that the native package list names the Debian package of every shared
// library the given binary links (its DT_NEEDED entries).
// usage: node check-linked.mjs <native-packages.txt> <binary>
import { execFileSync, spawnSync } from "node:child_process";
import { readFileSync, realpathSync } from "node:fs";

const [listFile, binary] = process.argv.slice(2);
if (!listFile || !binary) {
  console.error("usage: node check-linked.mjs <native-packages.txt> <binary>");
  process.exit(2);
}

// The sanitizer runtimes are linked only by the checked debug builds, never shipped.
const SANITIZERS = /^lib(asan|ubsan|tsan|lsan)\.so/;

const listed = new Set(
  readFileSync(listFile, "utf8")
    .split(/\r?\n/)
    .map((l) => l.replace(/#.*$/, "").trim().split(/\s+/)[0])
    .filter(Boolean),
);

const needed = [
  ...execFileSync("readelf", ["-d", "-W", binary], { encoding: "utf8" }).matchAll(
    /\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g,
  ),
]
  .map((m) => m[1])
  .filter((soname) => !SANITIZERS.test(soname));

const cache = execFileSync("ldconfig", ["-p"], { encoding: "utf8" });
function pathOf(soname) {
  for (const line of cache.split("\n")) {
    const m = /^\s*(\S+) \(([^)]*)\) => (\S+)$/.exec(line);
    if (m && m[1] === soname && m[2].includes("x86-64")) return m[3];
  }
  return null;
}

// dpkg knows a file under the path its package installed it at, which with
// merged /usr may be the /lib or the /usr/lib spelling. One query for all.
function spellings(path) {
  const real = realpathSync(path);
  return [
    ...new Set([path, real].flatMap((p) => [p, p.replace(/^\/usr\//, "/"), p.startsWith("/usr/") ? p : "/usr" + p])),
  ];
}
const paths = new Map(needed.map((soname) => [soname, pathOf(soname)]));
const owners = new Map();
const asked = [...paths.values()].filter(Boolean).flatMap(spellings);
const query = spawnSync("dpkg-query", ["-S", ...asked], { encoding: "utf8" });
if (query.error) {
  console.error(`cannot run dpkg-query: ${query.error.message}`);
  process.exit(1);
}
for (const line of query.stdout.split("\n")) {
  const m = /^([^:\s,]+)(?::[\w-]+)?: (\/\S+)$/.exec(line);
  if (m) owners.set(m[2], m[1]);
}
function packageOf(path) {
  for (const p of spellings(path)) if (owners.has(p)) return owners.get(p);
  return null;
}

const problems = [];
for (const soname of needed) {
  const path = paths.get(soname);
  const pkg = path && packageOf(path);
  if (!pkg) problems.push(`${soname}: no Debian package owns it`);
  else if (!listed.has(pkg)) problems.push(`${soname}: its package ${pkg} is missing from ${listFile}`);
}
if (problems.length) {
  console.error(problems.join("\n"));
  process.exit(1);
}
console.log(`all ${needed.length} linked libraries belong to listed packages`);
