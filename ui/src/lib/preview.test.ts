import { describe, expect, it } from "vitest";
import { colourCode, extension, previewKind, type CodeSpan } from "./preview";

describe("preview kinds", () => {
  it.each([
    ["photo.PNG", 10, "image"],
    ["a.heic", 10, "image"],
    ["report.pdf", 10, "pdf"],
    ["README.md", 10, "markdown"],
    ["notes.markdown", 10, "markdown"],
    ["main.py", 2_000_000, { code: "py" }],
    ["main.py", 2_000_001, "other"],
    ["big.png", 2_000_001, "other"],
    ["log.txt", 5, { code: "txt" }],
    ["App.TSX", 5, { code: "tsx" }],
    [".env", 5, "other"],
    ["archive.tar.gz", 5, "other"],
    ["Makefile", 5, "other"],
  ])("%s of %i bytes → %o", (name, size, kind) => expect(previewKind(name, size)).toEqual(kind));

  it("extension rules", () => {
    expect([extension(".env"), extension("a."), extension("x.Y.Json"), extension("none")]).toEqual([
      "",
      "",
      "json",
      "",
    ]);
  });
});

function marks(ext: string, text: string): string[] {
  return (colourCode(ext, text) ?? []).map((s: CodeSpan) => `${s.kind}:${text.slice(s.start, s.end)}`);
}

describe("code colouring", () => {
  it.each([
    ["sql", "select 1 -- note\n# not a comment", ["number:1", "comment:-- note"]],
    ["py", "def f(): # hi\n  return None", ["keyword:def", "comment:# hi", "keyword:return", "keyword:None"]],
    ["py", "x = '/* no */'", ["string:'/* no */'"]],
    ["ts", "const a = 1.5; // end", ["keyword:const", "number:1.5", "comment:// end"]],
    ["ts", "/* one\ntwo */ let", ["comment:/* one\ntwo */", "keyword:let"]],
    ["ts", "/* open", ["comment:/* open"]],
    ["js", 'a = "x\\"y" + `multi\nline`', ['string:"x\\"y"', "string:`multi\nline`"]],
    ["js", "'unclosed\nlet", ["string:'unclosed", "keyword:let"]],
    ["rs", "1.x 2.5e 3.14 42abc v2 0", ["number:1", "number:2", "number:3.14", "number:0"]],
    ["go", "ifx if returned return", ["keyword:if", "keyword:return"]],
    ["ts", "常量 const 变量", ["keyword:const"]],
    ["sh", "echo $HOME # home", ["comment:# home"]],
    ["yaml", "key: true # yes", ["keyword:true", "comment:# yes"]],
  ])("%s %j", (ext, text, want) => expect(marks(ext, text)).toEqual(want));

  it("colours nothing for other files or texts over 200,000 characters", () => {
    expect(colourCode("txt", "let x")).toBeNull();
    expect(colourCode("md", "let x")).toBeNull();
    expect(colourCode("js", "x".repeat(200_001))).toBeNull();
    expect(colourCode("js", "x".repeat(200_000))).toEqual([]);
  });
});
