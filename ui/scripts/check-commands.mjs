// Compares the program's command table with the pages' typed command map.
//   node scripts/check-commands.mjs PRINTER
// PRINTER is the tovix_print_commands executable; it prints the native table
// as JSON. The map is the AppCommands interface of src/bridge/commands.ts.
// Every name must be on both sides with the same argument names, and an
// argument the table declares optional (a kind opt_…) must be optional in
// the map and the other way round. Exits 1 with one line per difference.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import { parseSync } from "vite";

const MAP_FILE = new URL("../src/bridge/commands.ts", import.meta.url);
const MAP_NAME = "AppCommands";

function keyName(key) {
  if (key.type === "Identifier") return key.name;
  if (key.type === "Literal" && typeof key.value === "string") return key.value;
  throw new Error(`a key of ${MAP_NAME} that is no name: ${key.type}`);
}

function member(body, name) {
  return body.members.find((m) => m.type === "TSPropertySignature" && keyName(m.key) === name);
}

// The commands of the map as {name: [{key, optional}]}, from the source text.
export function readMap(source) {
  const { program, errors } = parseSync("commands.ts", source, { lang: "ts" });
  if (errors.length) throw new Error(`commands.ts does not parse: ${errors[0].message}`);
  const decl = program.body
    .map((s) => (s.type === "ExportNamedDeclaration" ? s.declaration : s))
    .find((d) => d?.type === "TSInterfaceDeclaration" && d.id.name === MAP_NAME);
  if (!decl) throw new Error(`commands.ts has no interface ${MAP_NAME}`);
  const map = {};
  for (const m of decl.body.body) {
    const name = keyName(m.key);
    const entry = m.typeAnnotation?.typeAnnotation;
    const args = entry?.type === "TSTypeLiteral" ? member(entry, "args")?.typeAnnotation?.typeAnnotation : undefined;
    if (args?.type === "TSTypeReference" && args.typeName.name === "NoArgs") map[name] = [];
    else if (args?.type === "TSTypeLiteral")
      map[name] = args.members.map((a) => ({ key: keyName(a.key), optional: a.optional === true }));
    else throw new Error(`${MAP_NAME}.${name}: args is neither NoArgs nor an object type`);
  }
  return map;
}

// The differences between the native table ([{name, args: [{key, kind}]}]) and the map.
export function differences(table, map) {
  const out = [];
  const native = new Map(table.map((c) => [c.name, c.args]));
  for (const name of Object.keys(map)) if (!native.has(name)) out.push(`${name}: in commands.ts, not in the program`);
  for (const [name, args] of native) {
    const typed = map[name];
    if (!typed) {
      out.push(`${name}: in the program, not in commands.ts`);
      continue;
    }
    const keys = new Map(typed.map((a) => [a.key, a]));
    for (const { key, kind } of args) {
      const a = keys.get(key);
      if (!a) out.push(`${name}: the program takes \`${key}\` (${kind}), commands.ts does not`);
      else if (a.optional !== kind.startsWith("opt_"))
        out.push(
          `${name}: \`${key}\` is ${kind} in the program, ${a.optional ? "optional" : "required"} in commands.ts`,
        );
      keys.delete(key);
    }
    for (const key of keys.keys()) out.push(`${name}: commands.ts takes \`${key}\`, the program does not`);
  }
  return out;
}

function main(printer) {
  if (!printer) {
    console.error("usage: check-commands.mjs PRINTER");
    return 2;
  }
  const table = JSON.parse(execFileSync(printer, { encoding: "utf8" }));
  const found = differences(table, readMap(readFileSync(MAP_FILE, "utf8")));
  for (const line of found) console.error(line);
  if (found.length) return 1;
  console.log(`commands.ts matches the program's ${table.length} commands`);
  return 0;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) process.exitCode = main(process.argv[2]);
