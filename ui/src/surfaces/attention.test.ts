import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeBridge } from "../testing/bridge";
import { attentionMemory, attentionStep, waitingNotice } from "./attention";

const need = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  type: "approval",
  kind: "tool",
  title: `事${id}`,
  at: Number(id) || 1,
  ...extra,
});

describe("waiting notices", () => {
  it("says nothing on the first refresh, then tells of new items only while the window is out of view", () => {
    const m = attentionMemory();
    expect(attentionStep(m, { waiting: [need("1")] }, 0, false)).toEqual({ clear: [], waiting: null, finished: [] });
    expect(attentionStep(m, { waiting: [need("1"), need("2")] }, 0, true).waiting).toBeNull();
    const step = attentionStep(m, { waiting: [need("2"), need("3")] }, 0, false);
    expect(step.clear).toEqual(["1"]);
    expect(step.waiting?.title).toBe("有事等你拍板");
    expect(step.waiting?.body).toBe("要用工具：事3");
    expect(attentionStep(m, { waiting: [need("2"), need("3")] }, 0, false).waiting).toBeNull();
  });

  it("tells of ten items at once in one notice about the newest", () => {
    const m = attentionMemory();
    attentionStep(m, { waiting: [] }, 0, false);
    const ten = Array.from({ length: 10 }, (_, i) =>
      need(`n${i}`, { at: i === 4 ? 99 : i, title: i === 4 ? "最新的" : "旧的" }),
    );
    const step = attentionStep(m, { waiting: ten }, 0, false);
    expect(step.waiting).toMatchObject({ title: "10 件等你拍板", body: "要用工具：最新的", need: "n4" });
  });

  it.each([
    [
      "a plain approval",
      need("a", { projectId: "p1", project: "季度报告", expiresAt: 1700 }),
      { body: "要用工具：事a（季度报告）", project: "p1", need: "a", decide: true, expires: 1700 },
    ],
    [
      "a draft, read in full",
      need("a", { kind: "send", draft: { subject: "周报" } }),
      { body: "要对外发送：周报", project: null, need: "a", decide: false, expires: null },
    ],
    [
      "a question",
      need("a", { type: "question", title: "" }),
      { body: "有个问题：回来看看", project: null, need: null, decide: null, expires: null },
    ],
    ["times as texts", need("a", { at: "2026-01-01T00:00:00Z" }), { body: "要用工具：事a" }],
  ])("%s", (_, item, expected) => {
    expect(waitingNotice([need("old", { at: 0, title: "旧" }), item])).toMatchObject({
      title: "2 件等你拍板",
      ...expected,
    });
  });
});

describe("finished work", () => {
  const running = (id: string) => ({ running: [{ id, title: "整理下载", projectId: "p1", project: "周末" }] });
  const done = (id: string) => ({ running: [], done: [{ id, title: "整理好了", projectId: "p1", project: "周末" }] });

  it.each([
    ["ran 30 s, out of view", 30_000, false, done("r"), [{ title: "办完了", body: "整理好了 · 周末", project: "p1" }]],
    ["ran 29 s", 29_999, false, done("r"), []],
    ["the window is in view", 60_000, true, done("r"), []],
    ["stopped without being done", 60_000, false, { running: [], done: [] }, []],
  ])("%s", (_, after, seen, todo, finished) => {
    const m = attentionMemory();
    attentionStep(m, running("r"), 1000, false);
    attentionStep(m, running("r"), 1000 + after / 2, false);
    expect(attentionStep(m, todo, 1000 + after, seen).finished).toEqual(finished);
    expect(attentionStep(m, done("r"), 1000 + 2 * after, false).finished).toEqual([]);
  });

  it("words an untitled item and one without a folder", () => {
    const m = attentionMemory();
    attentionStep(m, { running: [{ id: "r" }] }, 0, false);
    expect(attentionStep(m, { done: [{ id: "r" }] }, 40_000, false).finished).toEqual([
      { title: "办完了", body: "在办的事办完了，回来看看", project: null },
    ]);
  });
});

describe("showing the notices", () => {
  afterEach(() => {
    delete window.__TOVIX_INTERNALS__;
    vi.resetModules();
  });

  it.each([
    ["the pet is hidden", async () => false, true],
    ["the pet is showing", async () => true, false],
    ["the pet cannot say", async () => Promise.reject(new Error("不可用")), true],
  ])("%s", async (_, petShowing, notified) => {
    const bridge = fakeBridge();
    const invoke = bridge.internals.invoke;
    bridge.internals = {
      ...bridge.internals,
      invoke: async (cmd, args) => {
        await invoke(cmd, args);
        if (cmd === "pet_showing") return petShowing();
        if (cmd === "notify" || cmd === "notify_clear") throw new Error("not available");
        return null;
      },
    };
    window.__TOVIX_INTERNALS__ = bridge.internals;
    vi.resetModules();
    const { showAttention } = await import("./attention");
    const waiting = {
      title: "有事等你拍板",
      body: "要用工具：事1",
      project: null,
      need: "1",
      decide: true,
      expires: null,
    };
    const finished = { title: "办完了", body: "整理好了", project: null };
    await expect(showAttention({ clear: ["0"], waiting, finished: [finished] })).resolves.toBeUndefined();
    await new Promise((r) => setTimeout(r, 0));
    expect(bridge.commands.filter((c) => c.cmd.startsWith("notify"))).toEqual([
      { cmd: "notify_clear", args: { need: "0" } },
      ...(notified ? [{ cmd: "notify", args: waiting }] : []),
      { cmd: "notify", args: finished },
    ]);
  });
});
