import { describe, expect, it } from "vitest";
import { clearJoinCode, joinCode, parseDeepLink, pendingLink, replacesLogin, setJoinCode } from "./links";
import { CLOSED_KEY, currentNotice, readClosed } from "./notices";

const id = (n: number) => "a".repeat(n);

describe("deep links", () => {
  it.each([
    [`tovix://login/${id(22)}`, { kind: "login", id: id(22) }],
    [`  tovix://login/${id(22)}/  `, { kind: "login", id: id(22) }],
    [`tovix://login/${id(21)}`, null],
    [`tovix://login/${id(23)}`, null],
    ["tovix://join/AB-c_9", { kind: "join", code: "AB-c_9" }],
    ["tovix://join/abc", null],
    [`tovix://join/${id(65)}`, null],
    ["tovix://join/ab cd", null],
    ["tovix://other/abcd", null],
    ["https://join/abcd", null],
  ])("%s", (address, link) => {
    expect(parseDeepLink(address)).toEqual(link);
  });

  it("reads the pending link with its age", () => {
    expect(pendingLink(null)).toBeNull();
    expect(pendingLink(["tovix://join/abcd", 3])).toEqual({ link: { kind: "join", code: "abcd" }, age: 3 });
    expect(pendingLink(["tovix://join/abcd"])?.age).toBe(Number.POSITIVE_INFINITY);
  });

  it("counts every join link, the same code twice included, and keeps the count on clearing", () => {
    const start = joinCode().n;
    setJoinCode("abcd");
    setJoinCode("abcd");
    expect(joinCode()).toEqual({ code: "abcd", n: start + 2 });
    clearJoinCode();
    expect(joinCode()).toEqual({ code: "", n: start + 2 });
  });

  it("lets a new login request replace only a settled dialog", () => {
    expect([replacesLogin(null), replacesLogin({ settled: false }), replacesLogin({ settled: true })]).toEqual([
      true,
      false,
      true,
    ]);
  });
});

describe("notice bar", () => {
  const now = 1000;
  it("skips closed, not yet started and ended announcements (ending now counts as ended)", () => {
    const items = [
      { id: "closed", text: "" },
      { id: "later", text: "", startsAt: now + 1 },
      { id: "ended", text: "", endsAt: now },
      { id: "shown", text: "", startsAt: now, endsAt: now + 1 },
    ];
    expect(currentNotice(items, ["closed"], now)?.id).toBe("shown");
    expect(currentNotice(items.slice(0, 3), ["closed"], now)).toBeNull();
  });
  it("counts an unreadable closed list as empty", () => {
    localStorage.setItem(CLOSED_KEY, "{oops");
    expect(readClosed()).toEqual([]);
    localStorage.setItem(CLOSED_KEY, JSON.stringify(["a", 1]));
    expect(readClosed()).toEqual(["a"]);
  });
});
