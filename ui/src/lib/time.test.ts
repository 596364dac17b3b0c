import { describe, expect, it } from "vitest";
import {
  age,
  clock,
  dayBreaks,
  dayClock,
  deletionDay,
  duration,
  longDate,
  monthDayClock,
  shortDay,
  sizeText,
  todayOrDate,
  until,
} from "./time";

// Local wall-clock times, so the cases hold in any time zone.
const at = (y: number, mo: number, d: number, h = 12, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000;
const NOW = at(2026, 3, 11, 15, 30); // a Wednesday

describe("relative times", () => {
  it.each([
    [0, "刚刚"],
    [44, "刚刚"],
    [45, "1 分钟前"],
    [89, "1 分钟前"],
    [90, "2 分钟前"],
    [59 * 60, "59 分钟前"],
    [3600, "1 小时前"],
    [90 * 60, "2 小时前"],
    [86400, "1 天前"],
    [2.5 * 86400, "3 天前"],
    [-500, "刚刚"],
  ])("%i s ago reads %s", (ago, text) => expect(age(NOW - ago, NOW)).toBe(text));

  it.each([
    [30, "马上"],
    [-30, "马上"],
    [60, "1 分钟后"],
    [150, "3 分钟后"],
    [3600, "1 小时后"],
    [86400 * 2, "2 天后"],
  ])("%i s ahead reads %s", (ahead, text) => expect(until(NOW + ahead, NOW)).toBe(text));

  it("no time reads empty", () => {
    expect([
      age(null, NOW),
      until(undefined, NOW),
      clock(0),
      dayClock(Number.NaN, NOW),
      shortDay(null, NOW),
      todayOrDate(null, NOW),
      monthDayClock(null),
    ]).toEqual(["", "", "", "", "", "", ""]);
  });

  it.each([
    [86400 * 3, "3 天后彻底删除"],
    [86400 * 2 + 1, "3 天后彻底删除"],
    [1, "1 天后彻底删除"],
    [0, "今天彻底删除"],
    [-86400, "今天彻底删除"],
  ])("deletion in %i s reads %s", (d, text) => expect(deletionDay(NOW + d, NOW)).toBe(text));
});

describe("durations", () => {
  it.each([
    [0.4, ""],
    [Number.POSITIVE_INFINITY, ""],
    [Number.NaN, ""],
    [1, "1 秒"],
    [59.4, "59 秒"],
    [60, "1 分"],
    [61, "1 分 1 秒"],
    [3599, "59 分 59 秒"],
    [3600, "1 小时"],
    [3630, "1 小时 1 分"],
    [3629, "1 小时"],
    [7140, "1 小时 59 分"],
    [7170, "2 小时"],
    [90000, "25 小时"],
  ])("%s s reads %j", (s, text) => expect(duration(s)).toBe(text));
});

describe("calendar texts", () => {
  it.each([
    [at(2026, 3, 11, 9, 5), "09:05", "09:05", "09:05"],
    [at(2026, 3, 11, 23, 59), "23:59", "23:59", "23:59"],
    [at(2026, 3, 10, 8, 0), "昨天 08:00", "昨天", "3/10"],
    [at(2026, 3, 8, 20, 15), "3/8 20:15", "周日", "3/8"],
    [at(2026, 3, 5, 7, 0), "3/5 07:00", "周四", "3/5"],
    [at(2026, 3, 4, 7, 0), "3/4 07:00", "3/4", "3/4"],
    [at(2025, 12, 31, 18, 0), "2025/12/31 18:00", "12/31", "12/31"],
  ])("%s: day and clock %s, short day %s, today or date %s", (t, dc, sd, td) => {
    expect(dayClock(t, NOW)).toBe(dc);
    expect(shortDay(t, NOW)).toBe(sd);
    expect(todayOrDate(t, NOW)).toBe(td);
  });

  it("long date and month-day clock", () => {
    expect(longDate(at(2026, 3, 11))).toBe("2026 年 3 月 11 日 周三");
    expect(longDate(at(2026, 3, 15))).toBe("2026 年 3 月 15 日 周日");
    expect(monthDayClock(at(2026, 1, 2, 3, 4))).toBe("1/2 03:04");
  });

  it("day breaks mark the first message of each later day", () => {
    const msgs = [
      { seq: 1, at: at(2026, 3, 9, 23, 50) },
      { seq: 2, at: at(2026, 3, 9, 23, 59) },
      { seq: 3, at: 0 },
      { seq: 4, at: at(2026, 3, 10, 0, 1) },
      { seq: 5, at: at(2026, 3, 10, 9, 0) },
      { seq: 6, at: at(2026, 3, 12, 9, 0) },
    ];
    expect([...dayBreaks(msgs)]).toEqual([4, 6]);
    expect([...dayBreaks([])]).toEqual([]);
  });
});

describe("sizes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1024 * 1023.96, "1024 KB"],
    [1024 ** 2, "1 MB"],
    [1024 ** 2 * 2.25, "2.3 MB"],
    [1024 ** 3 * 1.04, "1 GB"],
    [1024 ** 4 * 2, "2048 GB"],
  ])("%i bytes read %s", (bytes, text) => expect(sizeText(bytes)).toBe(text));
});
