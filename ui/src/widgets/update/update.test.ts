import { describe, expect, it } from "vitest";
import { checkAnswer, handStatusLine, isOlder } from "./version";

describe("version comparison", () => {
  it.each([
    ["1.0.9", "2026112400", "1.0.9+2026112401", true],
    ["1.0.9", "2026112401", "1.0.9+2026112401", false],
    ["1.0.9", "", "1.0.10", true],
    ["1.0.10", "", "1.0.9", false],
    ["1.0.9", "5", "1.0.9", false],
    ["1.0", "", "1.0.0", false],
    ["1.0.x", "", "1.0.1", true],
    ["1.0.9", "beta", "1.0.9+gamma", true],
  ])("%s build %s against %s", (running, build, minimum, older) => {
    expect(isOlder(running, build, minimum)).toBe(older);
  });
});

describe("update and status texts", () => {
  it("answers a manual check", () => {
    expect(checkAnswer({ current: "1.0.9", ready: "1.1.0" })).toBe("新版本 1.1.0 下好了");
    expect(checkAnswer({ current: "1.0.9", downloading: true })).toBe("正在下新版，下好了会提示");
    expect(checkAnswer({ current: "1.0.9" })).toBe("已经是最新版（1.0.9）");
  });
  it("gives menu lines only for trouble or activity", () => {
    expect(handStatusLine("offline")).toBe("这台电脑：断了，正在重连");
    expect(handStatusLine("online", "在整理下载文件夹")).toBe("在整理下载文件夹");
    expect([handStatusLine("online"), handStatusLine("connecting", "x")]).toEqual([null, null]);
  });
});
