// @vitest-environment node
// The text repairs, checked on the syntax tree the renderer's own Markdown
// stack makes of the repaired text (not on strings alone).
import { describe, expect, it } from "vitest";
import type { Nodes, Root } from "mdast";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkParse from "remark-parse";
import { unified } from "unified";
import { cut_bare_link, remarkBareLinks, repair_math, repair_text, separate_tables, ZWSP } from "./repair";

const tree = (text: string): Root => {
  const p = unified().use(remarkParse).use(remarkGfm).use(remarkMath).use(remarkBareLinks);
  return p.runSync(p.parse(repair_text(text))) as Root;
};

function all(node: Nodes, type: string): Nodes[] {
  const here = node.type === type ? [node] : [];
  const kids = "children" in node ? (node.children as Nodes[]).flatMap((c) => all(c, type)) : [];
  return [...here, ...kids];
}
const values = (text: string, type: "inlineMath" | "math") =>
  all(tree(text), type).map((n) => (n as { value: string }).value);
const plain = (node: Nodes): string =>
  "value" in node ? String(node.value) : "children" in node ? (node.children as Nodes[]).map(plain).join("") : "";

describe("dollars and maths", () => {
  it.each<[string, string, string[], string[]]>([
    // text, note, inline maths, display maths
    ["价格是 $5 和 $10", "prices stay text", [], []],
    ["$x^2$ 是平方", "tight inline", ["x^2"], []],
    ["看 $ x $ 这里", "spaced inline", ["x"], []],
    ["看 $ 5 $ 这里", "spaced digit stays text", [], []],
    ["$a$5", "closing dollar before a digit", [], []],
    ["$a\\$", "closing after a backslash", [], []],
    ["$$", "a lone double dollar prints", [], []],
    ["$$ $$", "an empty double dollar prints", [], []],
    ["$$a+b$$", "alone on its line", [], ["a+b"]],
    ["\\(a+b\\) 对", "brackets inline", ["a+b"], []],
    ["\\[a+b\\]", "brackets alone", [], ["a+b"]],
    ["前 \\[a\\] 后", "brackets with text around", ["\\displaystyle a"], []],
    ["\\(\\)", "empty brackets left as written", [], []],
    ["\\begin{pmatrix}1&2\\end{pmatrix}", "environment", [], ["\\begin{pmatrix}1&2\\end{pmatrix}"]],
    ["\\begin{align*}x\\end{align*}", "starred environment", [], ["\\begin{align*}x\\end{align*}"]],
    ["\\begin{foo}x\\end{foo}", "unknown environment copied", [], []],
    ["$$x \\label{eq1}$$", "labels removed", [], ["x"]],
    ["`$x$` 和 $y$", "code spans unchanged", ["y"], []],
    ["> $$\n> a\n> b\n> $$", "display maths in a quote", [], ["a\nb"]],
  ])("%s (%s)", (text, _note, inline, display) => {
    expect(values(text, "inlineMath")).toEqual(inline);
    expect(values(text, "math")).toEqual(display);
  });

  it("prints the dollars of prices and keeps the rest of the sentence", () => {
    expect(plain(tree("价格是 $5 和 $10"))).toBe("价格是 $5 和 $10");
    expect(plain(tree("$$"))).toBe("$$");
  });

  it.each(["```\n$x$ \\(a\\)\n```", "~~~~\n$$a$$\n~~~~", "````\n```\n$a$\n````"])(
    "leaves fenced code alone: %j",
    (text) => {
      expect(repair_math(text)).toBe(text);
    },
  );

  it("keeps a table's columns when a row's maths holds bars", () => {
    const t = tree("| a | b |\n|---|---|\n| $\\|x\\| + |y|$ | 2 |");
    const row = all(t, "tableRow")[1] as { children: unknown[] };
    expect(row.children).toHaveLength(2);
    expect(values("| a | b |\n|---|---|\n| $|y|$ | 2 |", "inlineMath")).toEqual(["\\vert{}y\\vert{}"]);
  });

  it("keeps \\href as maths text for the typesetter, never a link", () => {
    const t = tree("$\\href{javascript:alert(1)}{x}$");
    expect(all(t, "link")).toEqual([]);
    expect(values("$\\href{javascript:alert(1)}{x}$", "inlineMath")).toEqual(["\\href{javascript:alert(1)}{x}"]);
  });
});

describe("tables", () => {
  it.each<[string, string, number, string]>([
    // text, note, rows of the table, paragraph after it
    ["| a | b |\n|---|---|\n| 1 | 2 |\n后面的话", "paragraph without pipes", 2, "后面的话"],
    ["a | b\n--|--\n1 | 2\n3 | 4\n说明 | 多 | 了", "no outer pipes: same cell count continues", 3, "说明 | 多 | 了"],
    ["| a | b |\n|:-:|--:|\n| 1 | 2 |\n| 3 |\n不是表", "piped rows continue whatever their count", 3, "不是表"],
    ["a \\| x | b\n---|---\n1 | 2\n结尾", "escaped pipes do not count", 2, "结尾"],
  ])("%s (%s)", (text, _note, rows, after) => {
    const t = tree(text);
    const tables = all(t, "table") as { children: unknown[] }[];
    expect(tables).toHaveLength(1);
    expect(tables[0].children).toHaveLength(rows);
    expect(all(t, "paragraph").map(plain)).toContain(after);
  });

  it.each([
    ["| a | b |\n|---|---|\n| 1 | 2 |\n\n后", "an empty line already ends it"],
    ["a | b\n不是分隔行\nc", "no delimiter row"],
    ["```\n| a |\n|---|\n文字\n```", "inside a fence"],
  ])("changes nothing when %#: %j", (text) => {
    expect(separate_tables(text)).toBe(text);
  });
});

describe("emphasis and links", () => {
  it.each<[string, string]>([
    ["**重点：**后文", "重点："],
    ["前文**「引号」**后", "「引号」"],
    ["*注意*，这样", "注意"],
  ])("emphasis beside punctuation is recognised: %s", (text, strong) => {
    const found = [...all(tree(text), "strong"), ...all(tree(text), "emphasis")].map(plain);
    expect(found.map((s) => s.replaceAll(ZWSP, ""))).toEqual([strong]);
  });

  it("leaves emphasis inside code spans and fences as written", () => {
    expect(repair_text("`**重点：**`")).toBe("`**重点：**`");
    expect(repair_text("```\n**重点：**\n```")).toBe("```\n**重点：**\n```");
  });

  it.each<[string, { url: string; text: string }[], string]>([
    ["看 https://a.cn/x，然后", [{ url: "https://a.cn/x", text: "https://a.cn/x" }], "看 https://a.cn/x，然后"],
    ["www.a.com。", [{ url: "http://www.a.com", text: "www.a.com" }], "www.a.com。"],
    [
      "https://a.cn/x中文https://b.cn/y",
      [
        { url: "https://a.cn/x", text: "https://a.cn/x" },
        { url: "https://b.cn/y", text: "https://b.cn/y" },
      ],
      "https://a.cn/x中文https://b.cn/y",
    ],
    ["[说明](https://a.cn/文档)", [{ url: "https://a.cn/文档", text: "说明" }], "说明"],
  ])("bare links end where Chinese text begins: %s", (text, links, shown) => {
    const t = tree(text);
    expect(all(t, "link").map((l) => ({ url: (l as { url: string }).url, text: plain(l) }))).toEqual(links);
    expect(plain(t)).toBe(shown);
  });

  it("a cut at the start leaves the text as it is", () => {
    expect(cut_bare_link("https://a.cn")).toBeNull();
    expect(cut_bare_link("文字")).toBeNull();
  });
});
