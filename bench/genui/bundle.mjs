// Bundles a module of the web interface's block core into one JavaScript
// file with Vite's build API, for runs outside Vitest: Node (which runs no
// TypeScript) and the program's web view. Used by bench.mjs and by the
// engine check of tests/gui.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

export const ui = fileURLToPath(new URL("../../ui/", import.meta.url));

// The bundle's text: an ES module, or a script that sets the global `name`.
export async function bundle_core(entry, { format = "es", name } = {}) {
  const pkg = JSON.parse(await readFile(join(ui, "node_modules/vite/package.json"), "utf8"));
  const main = pkg.exports["."].import ?? pkg.exports["."];
  const { build } = await import(pathToFileURL(join(ui, "node_modules/vite", main)).href);
  const out = await mkdtemp(join(tmpdir(), "tovix-genui-bundle-"));
  try {
    await build({
      root: ui,
      configFile: false,
      logLevel: "warn",
      build: {
        outDir: out,
        emptyOutDir: true,
        minify: false,
        target: "es2022",
        lib: { entry: join(ui, entry), formats: [format], name, fileName: () => "bundle.js" },
      },
    });
    return await readFile(join(out, "bundle.js"), "utf8");
  } finally {
    await rm(out, { recursive: true, force: true });
  }
}

// The core as a module of this process.
export async function import_core(entry = "src/widgets/genui/core/index.ts") {
  const text = await bundle_core(entry);
  return import("data:text/javascript;base64," + Buffer.from(text).toString("base64"));
}
