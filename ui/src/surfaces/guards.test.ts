import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeCloud, json } from "../testing/cloud";
import { decideFromToast, quitReason, updateText } from "./guards";

afterEach(() => vi.unstubAllGlobals());

describe("quit guard", () => {
  const idle = { calling: false, running: 0, thinking: false, hand: "online", doing: null };
  it.each([
    [{ ...idle, calling: true }, "正在通话，退出会挂断。"],
    [{ ...idle, running: 1, doing: "整理下载" }, "Tovix 正在这台电脑上办「整理下载」，退出会打断它。"],
    [{ ...idle, thinking: true }, "Tovix 正在这台电脑上办事，退出会打断它。"],
    [{ ...idle, running: 1, hand: "offline" }, null],
    [idle, null],
  ])("%j", (state, reason) => {
    expect(quitReason(state)).toBe(reason);
  });
  it("words the update dialog's text", () => {
    expect(updateText("Tovix 正在这台电脑上办事，退出会打断它。")).toBe("Tovix 正在这台电脑上办事，更新会打断它。");
  });
});

describe("decisions from a toast", () => {
  it("never decides an approval that must be read in full, and decides others with via app", async () => {
    const cloud = fakeCloud({ "POST /space/needs/t1/approve": () => json({ ok: true }) });
    const todo = {
      waiting: [
        { id: "s1", type: "approval", kind: "send", projectId: "p1" },
        { id: "t1", type: "approval", kind: "tool", projectId: "p1" },
      ],
    };
    await decideFromToast({ id: "s1", approve: true }, todo);
    expect(cloud.calls.filter((c) => c.method === "POST")).toHaveLength(0);
    await decideFromToast({ id: "t1", approve: true }, todo);
    expect(cloud.called("POST /space/needs/t1/approve")[0].body).toEqual({ note: "", via: "app" });
  });

  it("looks a request it does not know up afresh, and decides none the cloud no longer lists", async () => {
    const cloud = fakeCloud({ "POST /space/needs/t2/approve": () => json({ ok: true }) });
    const fresh = {
      waiting: [
        { id: "s2", type: "approval", kind: "send", projectId: "p1" },
        { id: "t2", type: "approval", kind: "tool" },
      ],
    };
    for (const id of ["s2", "gone"]) await decideFromToast({ id, approve: true }, undefined, async () => fresh);
    await decideFromToast({ id: "t3", approve: false }, { waiting: [] }, async () => {
      throw new Error("offline");
    });
    expect(cloud.calls.filter((c) => c.method === "POST")).toHaveLength(0);
    await decideFromToast({ id: "t2", approve: true }, { waiting: [] }, async () => fresh);
    expect(cloud.called("POST /space/needs/t2/approve")).toHaveLength(1);
  });
});
