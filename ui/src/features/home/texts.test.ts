import { afterEach, describe, expect, it } from "vitest";
import { awayStart, markLeft } from "./away";
import { actionText, awaySummary, dateLine, sleepNote, sleepValue, weatherValue } from "./texts";

afterEach(() => localStorage.clear());

describe("today's tiles", () => {
  it("reads the sleep delta with half an hour of slack", () => {
    const cases: [number | null, string, boolean][] = [
      [null, "昨晚", false],
      [-0.5, "跟平时差不多", false],
      [0.5, "跟平时差不多", false],
      [-0.6, "少 0.6 小时", true],
      [1.25, "多 1.3 小时", false],
    ];
    for (const [delta, text, warn] of cases) expect(sleepNote(delta)).toEqual({ text, warn });
  });

  it("writes hours and minutes, and a rounded temperature", () => {
    expect([sleepValue(7.2), sleepValue(6.999), sleepValue(8)]).toEqual(["7:12", "7:00", "8:00"]);
    expect([weatherValue(11.6), weatherValue(-0.4), weatherValue(undefined)]).toEqual(["12°", "0°", "—"]);
  });

  it("dates the page in Chinese", () => {
    expect(dateLine(new Date(2027, 0, 3))).toBe("1月3日，星期日");
  });
});

describe("the away summary", () => {
  const hour = 3600;
  it("names the period and what waits", () => {
    const cases: [Parameters<typeof awaySummary>[0], number, string][] = [
      [undefined, 3, "今天想让它办点什么？"],
      [{ done: 0, since: 0, until: 100 }, 0, "你不在的时候一切安静。今天想让它办点什么？"],
      [{ done: 2, since: 0, until: 59 * 60 }, 0, "你不在的刚才，办完了 2 件事。"],
      [{ done: 2, since: 0, until: 5 * hour }, 1, "你不在的这 5 小时，办完了 2 件事，还有 1 件等你拍板。"],
      [{ done: 0, since: 0, until: 60 * hour }, 3, "你不在的这 3 天，办完了 0 件事，还有 3 件等你拍板。"],
    ];
    for (const [away, waiting, text] of cases) expect(awaySummary(away, waiting)).toBe(text);
  });
});

describe("the away period", () => {
  const now = 2_000_000_000;
  const min = 60;
  const day = 86_400;
  it("starts again only after more than ten minutes away, a week back at most", () => {
    const previous = now - 3 * day;
    const cases: [string, number, number][] = [
      ["hidden 5 minutes", 5 * min, previous],
      ["hidden 11 minutes", 11 * min, now - 11 * min],
      ["hidden 10 days", 10 * day, now - 7 * day],
    ];
    for (const [name, hidden, start] of cases) {
      localStorage.setItem("tovix.awaySince", String(previous));
      markLeft(now - hidden);
      expect(awayStart(now), name).toBe(start);
      expect(localStorage.getItem("tovix.awaySince"), name).toBe(String(start));
    }
  });

  it("starts a day ago without a stored start, and ignores unreadable values", () => {
    expect(awayStart(now)).toBe(now - day);
    localStorage.setItem("tovix.awaySince", "soon");
    localStorage.setItem("tovix.left", "-");
    expect(awayStart(now)).toBe(now - day);
  });
});

describe("the request card's action", () => {
  it("says what approving does", () => {
    const cases: [Record<string, string>, string][] = [
      [{ type: "approval", kind: "send" }, "批准并发送"],
      [{ type: "approval", kind: "spend" }, "可以，下单"],
      [{ type: "approval", kind: "tool" }, "批准"],
      [{ type: "question" }, "去处理"],
      [{ type: "handover" }, "去处理"],
    ];
    for (const [need, word] of cases) expect(actionText({ id: "n", ...need })).toBe(word);
  });
});
