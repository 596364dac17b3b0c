// @vitest-environment node
// Cutting replies into text and block parts, and a source's fallback line.
import { describe, expect, it } from "vitest";
import { block_fallback_text, split_reply, type ReplyPart } from "./index";

const T = (text: string): ReplyPart => ({ kind: "text", text });
const U = (source: string, index = 0, closed = true): ReplyPart => ({ kind: "ui", source, closed, index });

describe("split_reply", () => {
  it.each<[string, string, ReplyPart[]]>([
    ["text only", "你好\n世界", [T("你好\n世界")]],
    [
      "one block between texts",
      '前\n```ui\nroot = Text("a")\n```\n后\n',
      [T("前\n"), U('root = Text("a")\n'), T("后\n")],
    ],
    ["info text trimmed", "```  ui  \nx = 1\n```", [U("x = 1\n")]],
    ["indent of three spaces opens", "   ```ui\nx = 1\n   ```", [U("x = 1\n")]],
    ["indent of four spaces is no fence", "    ```ui\nx = 1\n", [T("    ```ui\nx = 1\n")]],
    ["info with more words is a code fence", "```ui x\nroot = 1\n```\n", [T("```ui x\nroot = 1\n```\n")]],
    ["four backquotes and ui is a code fence", "````ui\nx\n````\n", [T("````ui\nx\n````\n")]],
    [
      "a ui line inside a four-backquote fence is not split",
      "````\n```ui\nroot = 1\n```\n````\nafter",
      [T("````\n```ui\nroot = 1\n```\n````\nafter")],
    ],
    [
      "a shorter fence does not close a code fence",
      "````js\n```\n```ui\nx\n````\n```ui\ny\n```",
      [T("````js\n```\n```ui\nx\n````\n"), U("y\n")],
    ],
    [
      "a code fence's closing needs an empty info",
      "```js\n```ui\n```\n```ui\nz\n```",
      [T("```js\n```ui\n```\n"), U("z\n")],
    ],
    ["tilde fences do not hide a block", "~~~\n```ui\nx = 1\n```\n~~~", [T("~~~\n"), U("x = 1\n"), T("~~~")]],
    ["a closing fence with info text does not close the block", "```ui\na\n```js\nb\n```", [U("a\n```js\nb\n")]],
    ["more backquotes close a block", "```ui\na\n`````\nrest", [U("a\n"), T("rest")]],
    ["an unclosed block", "看：\n```ui\nroot = Card([", [T("看：\n"), U("root = Card([", 0, false)]],
    ["an unclosed block with nothing yet", "```ui", [U("", 0, false)]],
    [
      "carriage returns before the break are ignored",
      "a\r\n```ui\r\nx = 1\r\n```\r\nb",
      [T("a\n"), U("x = 1\n"), T("b")],
    ],
    ["two blocks get indexes 0 and 1", "```ui\na\n```\n中\n```ui\nb\n```", [U("a\n", 0), T("中\n"), U("b\n", 1)]],
    ["adjacent blocks leave no empty text part", "```ui\na\n```\n```ui\nb\n```\n", [U("a\n", 0), U("b\n", 1)]],
    [
      "a string line holding a bare fence ends the block early",
      '```ui\nt = "\n```\n"\n```',
      [U('t = "\n'), T('"\n```')],
    ],
  ])("%s", (_name, reply, parts) => {
    expect(split_reply(reply)).toEqual(parts);
  });
});

describe("block_fallback_text", () => {
  it.each<[string, string, string]>([
    ["a JSON string", 'root = 1\nfallback: "贷款 \\"月供\\""\n', '贷款 "月供"'],
    ["quotes stripped when not JSON", 'fallback: "半截\n', "半截"],
    ["bare text", "  fallback:   随手写的  ", "随手写的"],
    ["the first line wins", 'fallback: "甲"\nfallback: "乙"', "甲"],
    ["no line", 'root = Text("fallback: x")', ""],
    ["a JSON number is read as text", "fallback: 12", "12"],
  ])("%s", (_name, source, text) => {
    expect(block_fallback_text(source)).toBe(text);
  });
});
