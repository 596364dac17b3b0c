// Writes the script that gui.genui_engine evaluates in the main window: the
// block core with its shared library and parser tables (bundled from
// ui/src/widgets/genui/core/tables/run.ts), ending in a comparison with what
// the same bundle gave in Node here. Its value is the list of differences.
// Usage: node genui_engine.mjs OUT.js
import { writeFile } from "node:fs/promises";
import vm from "node:vm";
import { bundle_core } from "../../bench/genui/bundle.mjs";

const [out] = process.argv.slice(2);
const script = await bundle_core("src/widgets/genui/core/tables/run.ts", { format: "iife", name: "genuiEngine" });
const engine = vm.runInThisContext(`${script}\n;genuiEngine`);
const expected = JSON.stringify(engine.run_tables());
await writeFile(out, `${script}\n;genuiEngine.compare_results(genuiEngine.run_tables(), ${expected});\n`);
