import { afterEach, describe, expect, it, vi } from "vitest";
import { QueryObserver } from "@tanstack/react-query";
import { fakeCloud } from "../../testing/cloud";

// In a browser: every chat is read from the cloud.
async function load() {
  delete window.__TOVIX_INTERNALS__;
  vi.resetModules();
  const api = await import("..");
  const chat = await import("./chat");
  return { api, chat };
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the open chat", () => {
  it("backs off the open chat after failures and polls again after a success", async () => {
    const { api, chat } = await load();
    vi.useFakeTimers();
    let fail = false;
    const cloud = fakeCloud({
      "GET /space/chat": () => (fail ? { status: 500, json: {} } : { json: { taskId: "t", messages: [] } }),
    });
    const observer = new QueryObserver(api.queryClient, { ...chat.chatQuery(null, null), retry: false });
    const stop = observer.subscribe(() => {});
    const gaps: number[] = [];
    let last = Date.now();
    let count = 0;
    const step = async (ms: number) => {
      await vi.advanceTimersByTimeAsync(ms);
      if (cloud.calls.length !== count) {
        count = cloud.calls.length;
        gaps.push(Date.now() - last);
        last = Date.now();
      }
    };
    await step(0);
    fail = true;
    for (let i = 0; i < 200; i++) await step(1000);
    expect(gaps.slice(0, 5)).toEqual([0, 10_000, 5000, 15_000, 60_000]);
    fail = false;
    const failing = gaps.length;
    for (let i = 0; i < 90; i++) await step(1000);
    // The read that ends the 60 s wait succeeds; then the normal interval.
    expect(gaps[failing]).toBeLessThanOrEqual(60_000);
    expect(gaps.slice(failing + 1, failing + 3)).toEqual([10_000, 10_000]);
    stop();
  });
});
