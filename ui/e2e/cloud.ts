// devcloud for the browser tests: the web interface built into a temporary
// folder, served by devcloud (signed in as its first test account) under its
// own origin, so the pages run in browser mode and call /api on that origin.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const ui = fileURLToPath(new URL("..", import.meta.url));
const devcloud = fileURLToPath(new URL("../../devcloud/index.js", import.meta.url));

export interface CloudServer {
  url: string;
  stop(): Promise<void>;
}

// A fresh build of the pages in a temporary folder.
export async function buildPages(): Promise<string> {
  const dist = await mkdtemp(join(tmpdir(), "tovix-ui-dist-"));
  await build({
    root: ui,
    configFile: `${ui}/vite.config.ts`,
    logLevel: "warn",
    build: { outDir: dist, emptyOutDir: true },
  });
  return dist;
}

// devcloud serving `dist` (a fresh build when none is given, removed when it stops);
// signed in as its first test account unless `signedIn` is false.
export async function startCloud(given?: string, { signedIn = true } = {}): Promise<CloudServer> {
  const dist = given ?? (await buildPages());
  const args = [devcloud, "--port", "0", ...(signedIn ? ["--signed-in"] : []), "--ui", dist];
  const child: ChildProcess = spawn(process.execPath, args, {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", (line) => {
      const m = /listening on (http:\/\/\S+)/.exec(line);
      if (m) resolve(m[1]);
      else reject(new Error(`devcloud said: ${line}`));
    });
    child.once("exit", (code) => reject(new Error(`devcloud ended with ${code}`)));
  });
  return {
    url,
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await ended;
      }
      if (!given) await rm(dist, { recursive: true, force: true });
    },
  };
}
