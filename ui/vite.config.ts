import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { licenses } from "./scripts/licenses/plugin.ts";
import { tovixVersion } from "./scripts/version.ts";

export default defineConfig({
  plugins: [
    react(),
    licenses({
      title: "Tovix for Linux 用到的开源组件",
      nativeList: new URL("./scripts/licenses/native-packages.txt", import.meta.url).pathname,
    }),
  ],
  base: "/",
  define: { __TOVIX_VERSION__: JSON.stringify(tovixVersion()) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The program embeds every file; no inlined assets and no source maps.
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  server: { port: 5173, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"],
  },
});
