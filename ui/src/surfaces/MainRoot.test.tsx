import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import type { Internals } from "../bridge/framework";
import { fakeCloud, json } from "../testing/cloud";

// The program's side of the bridge: records each command; app_info tells a
// server, every other command answers null.
function fakeBridge() {
  const calls: { cmd: string; args: unknown }[] = [];
  let next = 1;
  const internals: Internals = {
    label: "main",
    invoke: (cmd, args) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      return Promise.resolve(cmd === "app_info" ? { version: "1", client: "", server: "", device: "" } : null);
    },
    channel: () => next++,
    dropChannel: () => {},
    listen: () => next++,
    unlisten: () => {},
  };
  return { internals, named: (cmd: string) => calls.filter((c) => c.cmd === cmd) };
}

// Lets fetches, queries and effects run: setImmediate is the one timer left real.
const settle = async () => {
  for (let i = 0; i < 30; ++i) await act(() => new Promise<void>((r) => setImmediate(r)));
};

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__TOVIX_INTERNALS__;
});

describe("the main page's readiness", () => {
  it.each([
    ["signed out", () => json({ detail: "Not authenticated" }, 401), false],
    ["signed in", () => json({ slug: "a", name: "A", email: "a@example.com" }), true],
  ])(
    "%s: window_ready goes once the account has answered, in a window that draws no frames",
    async (_, me, signedIn) => {
      const bridge = fakeBridge();
      window.__TOVIX_INTERNALS__ = bridge.internals;
      vi.resetModules();
      const { notifyManager, QueryClientProvider } = await import("@tanstack/react-query");
      const { queryClient } = await import("../api");
      const { MainRoot } = await import("./MainRoot");
      // An unmapped window: no animation frame and no timer comes; the query
      // library's own notifications go as microtasks instead of timers.
      notifyManager.setScheduler(queueMicrotask);
      vi.useFakeTimers({ toFake: ["setTimeout", "setInterval", "requestAnimationFrame"] });
      fakeCloud({ "GET /auth/me": me, "GET /notices/ai-consent": () => json({ agreed: true }) });

      render(
        <QueryClientProvider client={queryClient}>
          <MainRoot />
        </QueryClientProvider>,
      );
      await settle();
      expect(bridge.named("window_ready")).toEqual([{ cmd: "window_ready", args: { signedIn } }]);
      await act(() => queryClient.refetchQueries({ queryKey: ["me"] }));
      await settle();
      expect(bridge.named("window_ready")).toHaveLength(1);
    },
    // The first case imports the whole page afresh (Markdown and KaTeX included):
    // seconds on a loaded machine, past the default limit.
    20_000,
  );
});
