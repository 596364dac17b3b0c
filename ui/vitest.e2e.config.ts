// Browser tests: Vitest runs ui/e2e/*.test.ts in Node; each file drives
// Debian's Chromium through playwright-core. e2e/setup.ts starts what the
// tests open (on free loopback ports) and stops it afterwards.
import { defineConfig } from "vitest/config";
import { tovixVersion } from "./scripts/version.ts";

export default defineConfig({
  define: { __TOVIX_VERSION__: JSON.stringify(tovixVersion()) },
  test: {
    environment: "node",
    include: ["e2e/**/*.test.ts"],
    globalSetup: ["e2e/setup.ts"],
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
