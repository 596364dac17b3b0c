import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, type Json } from "../../api";
import { runHandoff, type HandoffView } from "./handoff";

const START = { id: "h".repeat(22), secret: "s3", qr: "/qr?id=h", expiresIn: 300, interval: 2 };

type Answer = Json | ApiError | TypeError;

// Runs a hand-off whose polls answer in turn from `answers` (the last one repeats).
function run(answers: Answer[], start: () => Promise<Json> = async () => START) {
  const views: HandoffView[] = [];
  const approved: Json[] = [];
  const poll = vi.fn(async () => {
    const a = answers.length > 1 ? answers.shift()! : answers[0];
    if (a instanceof Error) throw a;
    return a;
  });
  const stop = runHandoff({ start, poll, onView: (v) => views.push(v), onApproved: (r) => approved.push(r) });
  return { views, approved, poll, stop, last: () => views[views.length - 1] };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("QR hand-off", () => {
  it("shows the code, polls every interval and finishes on approval", async () => {
    const h = run([
      { status: "pending" },
      new TypeError("Failed to fetch"),
      new ApiError(500, "服务器出了点问题"),
      { status: "approved", slug: "test" },
    ]);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.last()).toEqual({ kind: "showing", qr: "/qr?id=h", minutes: 5 });
    expect(h.poll).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1999);
    expect(h.poll).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.poll).toHaveBeenCalledWith({ id: START.id, secret: "s3" });
    // Failures other than 410 just poll again.
    await vi.advanceTimersByTimeAsync(6000);
    expect(h.poll).toHaveBeenCalledTimes(4);
    expect(h.last()).toEqual({ kind: "approved" });
    expect(h.approved).toEqual([{ status: "approved", slug: "test" }]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(h.poll).toHaveBeenCalledTimes(4);
  });

  it.each([
    ["a poll answering 410", { ...START, expiresIn: 300 }, [new ApiError(410, "二维码过期了")], 2000, 1],
    ["the expiry time passing", { ...START, expiresIn: 5 }, [{ status: "pending" }], 5000, 2],
  ])("shows the code as expired after %s and polls no more", async (_name, start, answers, after, polls) => {
    const h = run(answers as Answer[], async () => start);
    await vi.advanceTimersByTimeAsync(after);
    expect(h.last()).toEqual({ kind: "expired" });
    expect(h.poll).toHaveBeenCalledTimes(polls);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.poll).toHaveBeenCalledTimes(polls);
  });

  it("shows why a start failed and stops polling when stopped", async () => {
    const failed = run([{ status: "pending" }], async () => {
      throw new ApiError(429, "太频繁了");
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(failed.last()).toEqual({ kind: "failed", text: "太频繁了" });
    const dropped = run([{ status: "pending" }], async () => {
      throw new TypeError("Failed to fetch");
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(dropped.last()).toEqual({ kind: "failed", text: "连不上服务器，网络好了再试" });

    const h = run([{ status: "pending" }]);
    await vi.advanceTimersByTimeAsync(2000);
    h.stop();
    const seen = h.views.length;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(h.poll).toHaveBeenCalledTimes(1);
    expect(h.views).toHaveLength(seen);
  });
});
