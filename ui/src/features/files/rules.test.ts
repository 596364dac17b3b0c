import { describe, expect, it } from "vitest";
import {
  clickSelection,
  cutText,
  deleteQuestion,
  dropMoves,
  failureText,
  moveTargets,
  nameProblem,
  TEXT_MAX_BYTES,
  type Entry,
} from "./rules";

const tree: Entry[] = [
  { path: "报告", dir: true },
  { path: "报告/月报", dir: true },
  { path: "报告/月报/一月.pdf", size: 1024 },
  { path: "报告/年报.docx", size: 2048 },
  { path: "图片", dir: true },
  { path: ".tovix", dir: true, own: true },
  { path: "说明.txt", size: 10 },
];

describe("names", () => {
  it("refuses empty names, slashes and a leading dot", () => {
    const cases: [string, string | null][] = [
      ["", "名字不能空着"],
      ["  ", "名字不能空着"],
      ["a/b", "名字里不能有斜杠"],
      [".env", "名字不能用点开头"],
      ["周报.v2", null],
    ];
    for (const [name, problem] of cases) expect(nameProblem(name), name).toBe(problem);
  });
});

describe("where items may move", () => {
  it("offers the top and the other folders, never the moved items, their insides, the parent or the assistant's own", () => {
    const cases: [string[], string[]][] = [
      [["报告"], ["图片"]],
      [["报告/月报"], ["", "图片"]],
      [["报告/月报/一月.pdf"], ["", "报告", "图片"]],
      [["说明.txt"], ["报告", "报告/月报", "图片"]],
      [
        ["说明.txt", "报告/年报.docx"],
        ["", "报告", "报告/月报", "图片"],
      ],
      [["报告", "报告/年报.docx"], ["图片"]],
    ];
    for (const [moving, targets] of cases) expect(moveTargets(tree, moving), moving.join()).toEqual(targets);
  });

  it("drops nothing of a folder on its own child, and skips what already lies in the target", () => {
    expect(dropMoves(tree, ["报告"], "报告/月报")).toEqual([]);
    expect(dropMoves(tree, ["报告/月报"], "报告")).toEqual([]);
    expect(dropMoves(tree, ["报告", "报告/月报/一月.pdf"], "图片")).toEqual([["报告", "图片/报告"]]);
    expect(dropMoves(tree, ["报告/年报.docx", "说明.txt"], "报告")).toEqual([["说明.txt", "报告/说明.txt"]]);
  });
});

describe("the viewer's text", () => {
  it("keeps 256 KB of UTF-8 without splitting a character", () => {
    const under = "a".repeat(TEXT_MAX_BYTES);
    expect(cutText(under)).toEqual({ text: under, cut: false });
    // 300 KB with a three-byte character across the cut.
    const long = "a".repeat(TEXT_MAX_BYTES - 1) + "中" + "b".repeat(300 * 1024 - TEXT_MAX_BYTES);
    const { text, cut } = cutText(long);
    expect(cut).toBe(true);
    expect(text).toBe("a".repeat(TEXT_MAX_BYTES - 1));
    const exact = "a".repeat(TEXT_MAX_BYTES - 3) + "中" + "b";
    expect(cutText(exact).text).toBe("a".repeat(TEXT_MAX_BYTES - 3) + "中");
  });
});

describe("texts", () => {
  it("asks before deleting with what goes", () => {
    const cases: [string[], string][] = [
      [["说明.txt"], "删除「说明.txt」？"],
      [["报告"], "删除文件夹「报告」和里面的 2 个文件（共 3 KB）？"],
      [["报告", "说明.txt"], "删除所选的 2 项（连文件夹里的一共 3 个文件，3 KB）？"],
      [["说明.txt", "报告/年报.docx"], "删除所选的 2 个文件（共 2 KB）？"],
    ];
    for (const [paths, title] of cases) expect(deleteQuestion(tree, paths).title).toBe(title);
  });

  it("names the first failure of a batch", () => {
    expect(failureText("没删掉", [{ path: "a/b.txt", message: "不在了" }])).toBe("「b.txt」没删掉：不在了");
    expect(
      failureText("没删掉", [
        { path: "x", message: "满了" },
        { path: "y", message: "坏了" },
      ]),
    ).toBe("2 项没删掉，「x」：满了");
  });
});

describe("selection", () => {
  const order = ["a", "b", "c", "d"];
  it("selects one, toggles with Ctrl and takes a range with Shift", () => {
    const cases: [string[], string | null, string, { ctrl: boolean; shift: boolean }, string[]][] = [
      [["a"], "a", "c", { ctrl: false, shift: false }, ["c"]],
      [["a"], "a", "c", { ctrl: true, shift: false }, ["a", "c"]],
      [["a", "c"], "a", "c", { ctrl: true, shift: false }, ["a"]],
      [["b"], "b", "d", { ctrl: false, shift: true }, ["b", "c", "d"]],
      [["c"], "c", "a", { ctrl: false, shift: true }, ["a", "b", "c"]],
    ];
    for (const [current, anchor, path, keys, next] of cases)
      expect([...clickSelection(order, new Set(current), anchor, path, keys)].sort()).toEqual(next);
  });
});
