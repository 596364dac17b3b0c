// Starts the servers the browser tests open and hands their addresses to the
// tests (read them with `inject`). Everything listens on 127.0.0.1 on a port
// the system picked, and stops when the run ends.
import { createServer as createViteServer } from "vite";
import type { ProvidedContext } from "vitest";
import type { TestProject } from "vitest/node";
import { fileURLToPath } from "node:url";
import { rm } from "node:fs/promises";
import { buildPages, startCloud, type CloudServer } from "./cloud";
import { startDevcloud } from "./devcloud";
import { freePort } from "./ports";

declare module "vitest" {
  export interface ProvidedContext {
    // The Vite development server of the web interface (the kit's gallery is at /#dev-kit).
    devServer: string;
    // devcloud serving a fresh build of the web interface (browser mode, signed in).
    cloudServer: string;
    // devcloud, not signed in, which the development server's /api is proxied to; its control API is under /__dev/.
    devcloud: string;
    // Another devcloud like cloudServer, for the chat page's tests (they reset it and steer its turns).
    chatCloud: string;
    // Another devcloud like chatCloud, for the replies' tests (blocks, Markdown and maths).
    replyCloud: string;
    // Another devcloud like chatCloud, for the approval cards' and the web panel's tests.
    needsCloud: string;
    // Another devcloud like chatCloud, for the message rows' tests.
    rowsCloud: string;
    // Two more devclouds like chatCloud: for the home page's, the board's and the flyout's tests, and for the files panel's.
    homeCloud: string;
    filesCloud: string;
    // devcloud serving the same build, not signed in, for the account and settings tests.
    settingsCloud: string;
    // Another devcloud like chatCloud, for the mail page's tests.
    mailCloud: string;
    // Another devcloud like chatCloud, for the sidebar's tests (chat list, folders, turn undo).
    sidebarCloud: string;
  }
}

const ui = fileURLToPath(new URL("..", import.meta.url));

export default async function setup(project: TestProject) {
  const proxied = await startDevcloud();
  const port = await freePort();
  const vite = await createViteServer({
    root: ui,
    configFile: `${ui}/vite.config.ts`,
    logLevel: "warn",
    clearScreen: false,
    server: {
      host: "127.0.0.1",
      port,
      strictPort: true,
      hmr: false,
      watch: null,
      proxy: { "/api": { target: proxied.url } },
    },
  });
  try {
    await vite.listen();
  } catch (e) {
    await proxied.stop();
    throw e;
  }
  const devServer = `http://127.0.0.1:${port}`;
  // Let the dependency optimiser finish before any page asks for a module.
  await fetch(`${devServer}/src/main.tsx`).then((r) => r.text());
  project.provide("devServer", devServer);
  project.provide("devcloud", proxied.url);
  const dist = await buildPages();
  // One devcloud per file whose tests change its state, so files running at once never meet.
  const clouds: [keyof ProvidedContext, { signedIn?: boolean }][] = [
    ["cloudServer", {}],
    ["chatCloud", {}],
    ["replyCloud", {}],
    ["needsCloud", {}],
    ["rowsCloud", {}],
    ["homeCloud", {}],
    ["filesCloud", {}],
    ["settingsCloud", { signedIn: false }],
    ["mailCloud", {}],
    ["sidebarCloud", {}],
  ];
  const started: CloudServer[] = [];
  for (const [name, options] of clouds) {
    const c = await startCloud(dist, options);
    started.push(c);
    project.provide(name, c.url);
  }
  return async () => {
    await vite.close();
    for (const c of started) await c.stop();
    await proxied.stop();
    await rm(dist, { recursive: true, force: true });
  };
}
