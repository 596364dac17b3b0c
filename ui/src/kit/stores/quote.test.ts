import { describe, expect, it } from "vitest";
import { quoteInto, roomLeft, splitQuote } from "./quote";

describe("quoting", () => {
  it("prefixes each line of the trimmed passage and leaves a blank line", () => {
    expect(quoteInto("  第一行\n第二行  ", "回复")).toBe("> 第一行\n> 第二行\n\n回复");
  });

  it("cuts a long passage to 1,000 code points and an ellipsis", () => {
    const q = quoteInto("😀".repeat(1200), "");
    expect(q).toBe(`> ${"😀".repeat(1000)}…\n\n`);
  });

  it.each([
    ["> a\n> b\n\nrest", "a\nb", "rest"],
    [">a\n>  b\n\n\nrest\nmore", "a\n b", "rest\nmore"],
    ["> a\nrest", null, "> a\nrest"],
    ["> a\n\n   ", null, "> a\n\n   "],
    ["> a", null, "> a"],
    ["plain text", null, "plain text"],
  ])("splitQuote(%j)", (text, quote, rest) => {
    expect(splitQuote(text)).toEqual({ quote, rest });
  });

  it("splits what it quoted", () => {
    expect(splitQuote(quoteInto("原文\n第二行", "我的话"))).toEqual({ quote: "原文\n第二行", rest: "我的话" });
  });

  it("room left counts the quoted passage in code points", () => {
    expect(roomLeft()).toBe(8000);
    expect(roomLeft("😀😀")).toBe(8000 - "> 😀😀\n\n".length + 2);
  });
});
