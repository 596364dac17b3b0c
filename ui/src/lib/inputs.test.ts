import { describe, expect, it } from "vitest";
import { bindableEmail, cleanCode, emailProblem, phoneValid } from "./inputs";

describe("sign-in inputs", () => {
  it("accepts phone numbers by their digits and cleans codes", () => {
    expect(phoneValid("138 0013-8000")).toBe(true);
    expect(phoneValid("1380013800")).toBe(false);
    expect(cleanCode("12a3 4567")).toBe("123456");
  });
  it("checks e-mail addresses", () => {
    expect(emailProblem("")).toBe("先填邮箱");
    expect(emailProblem("abc")).toBe("邮箱好像不完整，少了 @");
    expect(emailProblem("a@b")).toBeNull();
    expect(["a@b.cn", "a b@c.cn", "@b.cn", "a@b", "a@@b.cn", "a@.cn"].map(bindableEmail)).toEqual([
      true,
      false,
      false,
      false,
      false,
      false,
    ]);
  });
});
