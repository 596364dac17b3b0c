// @vitest-environment node
import { describe, expect, it } from "vitest";
import { formatNotice, normalizeText, type Component } from "./notice.ts";

const TITLE = "Tovix for Linux 用到的开源组件";
const RULE = "=".repeat(80);

const mit = (holder: string) => `MIT License\n\nCopyright (c) ${holder}\n\nPermission is hereby granted.\n`;

// Two copies of one text that differ only in line ends, trailing spaces and
// blank lines around it; another text; two components without a text; a
// component listed twice.
const fixture: Component[] = [
  { name: "zlib1g", version: "1:1.2.13", license: "Zlib", source: "http://zlib.net/", text: "zlib text" },
  {
    name: "react",
    version: "19.3.1",
    license: "MIT",
    source: "https://github.com/react/react",
    text: "\r\n" + mit("Meta").replaceAll("\n", "\r\n"),
  },
  {
    name: "react-dom",
    version: "19.3.1",
    license: "MIT",
    source: "https://github.com/react/react",
    text: mit("Meta").replace("MIT License", "MIT License  ") + "\n\n",
  },
  { name: "tiny", version: "1.0.0", license: "ISC", source: "", text: null },
  { name: "blank", version: "2.0.0", license: "", source: "https://example.org/blank", text: " \n\t\n" },
  { name: "react", version: "19.3.1", license: "MIT", source: "https://github.com/react/react", text: mit("Meta") },
];

describe("formatNotice", () => {
  it("groups identical texts, counts each component once and closes with those without a text", () => {
    const expected = [
      TITLE,
      "下面每段先列用这份许可证原文的组件（名字 版本 许可证 来源），再是许可证原文。",
      "共 5 个组件。",
      "",
      RULE,
      "react    19.3.1    MIT    https://github.com/react/react",
      "react-dom    19.3.1    MIT    https://github.com/react/react",
      "",
      "MIT License",
      "",
      "Copyright (c) Meta",
      "",
      "Permission is hereby granted.",
      "",
      RULE,
      "zlib1g    1:1.2.13    Zlib    http://zlib.net/",
      "",
      "zlib text",
      "",
      RULE,
      "blank    2.0.0    未注明    https://example.org/blank",
      "tiny    1.0.0    ISC    未注明",
      "",
      "许可证原文没有随包附带，见该组件发布方。",
      "",
    ].join("\r\n");
    expect(formatNotice(TITLE, fixture)).toBe(expected);
  });

  it("gives the same bytes for the same components in any order", () => {
    const once = formatNotice(TITLE, fixture);
    for (const order of [
      [...fixture].reverse(),
      [fixture[3]!, fixture[0]!, fixture[5]!, fixture[1]!, fixture[4]!, fixture[2]!],
    ]) {
      expect(formatNotice(TITLE, order)).toBe(once);
    }
  });

  it("ends every line with CRLF, also inside licence texts", () => {
    const text = formatNotice(TITLE, [
      { name: "a", version: "1", license: "X", source: "s", text: "one\rtwo\nthree\r\nfour" },
    ]);
    expect(text.replaceAll("\r\n", "")).not.toMatch(/[\r\n]/);
    expect(text.endsWith("one\r\ntwo\r\nthree\r\nfour\r\n")).toBe(true);
  });

  it("leaves out the closing group when every component has its text, and keeps fields on one line", () => {
    const text = formatNotice(TITLE, [
      { name: "a", version: "1", license: "MIT OR\nApache-2.0", source: "s", text: "t" },
    ]);
    expect(text).not.toContain("许可证原文没有随包附带");
    expect(text).toContain("\r\na    1    MIT OR Apache-2.0    s\r\n");
    expect(text.split(RULE)).toHaveLength(2);
  });
});

describe("normalizeText", () => {
  it.each([
    ["\uFEFFa\r\nb\rc\n", "a\nb\nc"],
    ["\n\n  \na  \nb\t\n\n", "a\nb"],
    ["  indented stays\n", "  indented stays"],
    [" \n \n", ""],
  ])("%j -> %j", (input, expected) => {
    expect(normalizeText(input)).toBe(expected);
  });
});
