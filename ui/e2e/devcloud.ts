// Starts devcloud (the stand-in cloud) as its own process on a free port and
// stops it again; the address is what it prints on its first line.
import { spawn, type ChildProcess } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

const entry = fileURLToPath(new URL("../../devcloud/index.js", import.meta.url));

export async function startDevcloud(): Promise<{ url: string; stop: () => Promise<void> }> {
  const child: ChildProcess = spawn(process.execPath, [entry, "--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout! });
  const first = await Promise.race([
    once(lines, "line").then(([line]) => String(line)),
    once(child, "exit").then(([code]) => Promise.reject(new Error(`devcloud exited with ${code} before it listened`))),
  ]);
  const m = /^devcloud listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(first);
  if (!m) {
    child.kill();
    throw new Error(`devcloud said: ${first}`);
  }
  return {
    url: m[1],
    stop: async () => {
      if (child.exitCode !== null) return;
      child.kill("SIGTERM");
      await once(child, "exit");
    },
  };
}
