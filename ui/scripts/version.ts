// The program's version for the pages (the define __TOVIX_VERSION__):
// TOVIX_VERSION when the C++ build runs vite (ui/CMakeLists.txt passes
// PROJECT_VERSION), else the version of the top CMakeLists.txt's project()
// line (npm run dev, the unit and browser tests).
import { readFileSync } from "node:fs";

const TOP_CMAKE = new URL("../../CMakeLists.txt", import.meta.url);

export function projectVersion(cmakeLists: string): string {
  const m = /^\s*project\s*\(\s*tovix\s+VERSION\s+(\d+(?:\.\d+)*)[\s)]/m.exec(cmakeLists);
  if (!m) throw new Error("the top CMakeLists.txt has no project(tovix VERSION …) line");
  return m[1];
}

export function tovixVersion(env: NodeJS.ProcessEnv = process.env): string {
  return env.TOVIX_VERSION || projectVersion(readFileSync(TOP_CMAKE, "utf8"));
}
