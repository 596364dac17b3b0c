import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cancelSend, holdSend, isHeld, sendNow } from "./hold";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  for (const k of ["a", "b", "c"]) cancelSend(k);
  vi.useRealTimers();
});

function setHidden(hidden: boolean) {
  Object.defineProperty(document, "visibilityState", {
    configurable: true,
    get: () => (hidden ? "hidden" : "visible"),
  });
}

describe("held sends", () => {
  it("send after 5 s by default, not before", () => {
    const send = vi.fn();
    holdSend("a", send);
    vi.advanceTimersByTime(4999);
    expect(send).not.toHaveBeenCalled();
    expect(isHeld("a")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(send).toHaveBeenCalledOnce();
    expect(isHeld("a")).toBe(false);
  });

  it("holding the same key twice sends only the second", () => {
    const first = vi.fn();
    const second = vi.fn();
    holdSend("a", first);
    vi.advanceTimersByTime(3000);
    holdSend("a", second);
    vi.advanceTimersByTime(10_000);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
  });

  it("cancel drops it; sendNow sends at once and only once", () => {
    const dropped = vi.fn();
    const now = vi.fn();
    holdSend("a", dropped, 1000);
    cancelSend("a");
    holdSend("b", now, 1000);
    sendNow("b");
    sendNow("b");
    vi.advanceTimersByTime(5000);
    expect(dropped).not.toHaveBeenCalled();
    expect(now).toHaveBeenCalledOnce();
  });

  it.each([
    ["pagehide", () => window.dispatchEvent(new Event("pagehide"))],
    [
      "the document becoming hidden",
      () => {
        setHidden(true);
        document.dispatchEvent(new Event("visibilitychange"));
        setHidden(false);
      },
    ],
  ])("%s sends every held one at once, even when one of them throws", (_name, leave) => {
    const sent: string[] = [];
    holdSend("a", () => sent.push("a"));
    holdSend("b", () => {
      throw new Error("boom");
    });
    holdSend("c", () => sent.push("c"));
    leave();
    expect(sent).toEqual(["a", "c"]);
    expect([isHeld("a"), isHeld("b"), isHeld("c")]).toEqual([false, false, false]);
    expect(() => vi.runOnlyPendingTimers()).toThrow("boom"); // reported afterwards, not swallowed
  });
});
