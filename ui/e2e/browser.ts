// Debian's Chromium, headless, through playwright-core. The browser is the
// one on PATH; nothing is downloaded.
import { chromium, type Browser } from "playwright-core";
import { accessSync, constants, mkdirSync } from "node:fs";
import { delimiter, join } from "node:path";
import { fileURLToPath } from "node:url";

const NAMES = ["chromium", "chromium-browser", "google-chrome-stable", "google-chrome"];

export function chromiumPath(): string {
  const fromEnv = process.env.TOVIX_CHROMIUM;
  if (fromEnv) return fromEnv;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    for (const name of NAMES) {
      const p = join(dir, name);
      try {
        accessSync(p, constants.X_OK);
        return p;
      } catch {
        // not here
      }
    }
  }
  throw new Error(`no Chromium on PATH (looked for ${NAMES.join(", ")}); scripts/bootstrap installs Debian's chromium`);
}

export function launchChromium(): Promise<Browser> {
  const args = ["--disable-gpu", "--disable-dev-shm-usage", "--font-render-hinting=none"];
  // Chromium's sandbox cannot start as root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args });
}

// Where screenshots and other artefacts of the browser tests go (git-ignored).
export function artefactPath(name: string): string {
  const dir = process.env.TOVIX_E2E_ARTEFACTS ?? fileURLToPath(new URL("../../test-results/ui-e2e/", import.meta.url));
  mkdirSync(dir, { recursive: true });
  return join(dir, name);
}
