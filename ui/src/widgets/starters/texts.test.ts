import { describe, expect, it } from "vitest";
import { greetingLine, starters } from "./texts";

describe("the greeting", () => {
  it("changes at 5, 11, 14 and 18 o'clock", () => {
    const cases: [number, string][] = [
      [0, "夜深了"],
      [4, "夜深了"],
      [5, "早上好"],
      [10, "早上好"],
      [11, "中午好"],
      [13, "中午好"],
      [14, "下午好"],
      [17, "下午好"],
      [18, "晚上好"],
      [23, "晚上好"],
    ];
    for (const [hour, word] of cases) expect(greetingLine(hour, ""), `${hour}:00`).toBe(`${word}。`);
    expect(greetingLine(13, "小王")).toBe("中午好，小王。");
  });
});

describe("starters", () => {
  const s = (title: string) => ({ title, prompt: `p-${title}` });
  it("fill up with the defaults not already there, four at most", () => {
    const cases: [string[], string[]][] = [
      [
        ["写周报", "x"],
        ["写周报", "x", "订张演出票", "整理发票"],
      ],
      [[], ["订张演出票", "整理发票", "写周报", "过一遍邮件"]],
      [
        ["a", "b", "c", "d"],
        ["a", "b", "c", "订张演出票"],
      ],
      [
        ["订张演出票", "整理发票", "写周报"],
        ["订张演出票", "整理发票", "写周报", "过一遍邮件"],
      ],
    ];
    for (const [given, titles] of cases) expect(starters(given.map(s)).map((x) => x.title)).toEqual(titles);
    expect(starters([])[0].prompt).toBe("帮我订两张这个周末的演出票");
  });
});
