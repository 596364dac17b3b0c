// The block-language playground in Chromium: the edge cases of the language
// typed into /#dev-genui give the expected statements, errors and pending flag,
// a program with mistakes shows its corrected statements and notes, and an
// evaluated program shows its tree and state, takes inputs and actions, and a
// program too big to draw answers at once and leaves the page usable.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { artefactPath, launchChromium } from "./browser";

let browser: Browser;
let page: Page;
const errors: string[] = [];

interface Shown {
  fallback: string | null;
  statements: { kind: string; name: string; line: number; expr: { type: string; name?: string } }[];
  errors: { line: number; message: string }[];
  pending: boolean;
}

async function parse(source: string, final = true): Promise<Shown> {
  const toggle = page.getByRole("switch", { name: "回复已写完" });
  if ((await toggle.getAttribute("aria-checked")) !== String(final)) await toggle.click();
  await page.getByRole("textbox", { name: "界面块源码" }).fill(source);
  return JSON.parse((await page.getByLabel("解析结果").textContent()) ?? "null");
}

beforeAll(async () => {
  browser = await launchChromium();
  page = await (await browser.newContext({ locale: "zh-CN" })).newPage();
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${inject("devServer")}/#dev-genui`);
  await page.getByRole("heading", { name: "界面块试验台" }).waitFor();
});
afterAll(async () => {
  await browser?.close();
  expect(errors).toEqual([]);
});

describe("playground", () => {
  it("shows the sample program parsed", async () => {
    const shown = JSON.parse((await page.getByLabel("解析结果").textContent()) ?? "null") as Shown;
    expect(shown.statements.map((s) => s.kind)).toEqual(["state", "bind", "root"]);
    expect(shown.fallback).toBe("一张示例卡片");
  });

  it("a program typed key by key, with its line breaks", async () => {
    const box = page.getByRole("textbox", { name: "界面块源码" });
    await box.fill("");
    await box.pressSequentially('x = 1 y = 2\na = Card([\n  Text("x")\nb = 2\n$root = 1');
    const shown = JSON.parse((await page.getByLabel("解析结果").textContent()) ?? "null") as Shown;
    expect(shown.errors).toEqual([
      { line: 1, message: "这里多了「y」，一行只能写一条语句" },
      { line: 2, message: "括号没有关上，下一行已经是新的语句了" },
    ]);
    expect(shown.statements.map((s) => [s.kind, s.name, s.line])).toEqual([
      ["bind", "b", 4],
      ["state", "root", 5],
    ]);
  });

  it.each([
    ["x = fmt.num(x, digits: 2)", "函数不支持命名参数「digits:」，按顺序写值"],
    ["x = Ui.Card(1)", "组件名不能带点：Ui.Card"],
    ["x = 'text'", '字符串要用英文双引号 "，不要用单引号或中文引号'],
    ["x = “text”", '字符串要用英文双引号 "，不要用单引号或中文引号'],
    ['x = "a\\qb"', '不认识的转义 \\q，只支持 \\n \\t \\" \\\\'],
    ["x = @Set($i, 0)", "@步骤只能写在 Action([…]) 里面"],
    ["a = Action([@Foo(1)])", "不认识的步骤 @Foo，只有 @Set @Ask @Do @Open @Query"],
    ["x = f(1 $n)", "参数之间缺少逗号，这里是「$n」"],
    ['x = f(1 "s")', '参数之间缺少逗号，这里是「"…"」'],
    ["x = a ? b", "三元表达式缺少 :，这里是「结尾」"],
    ["a = Card([", "括号没有关上"],
    [`x = ${"[".repeat(10_000)}1${"]".repeat(10_000)}`, "这块界面太大了"],
  ])("%s reports its error", async (source, message) => {
    expect((await parse(source)).errors).toEqual([{ line: 1, message }]);
  });

  it("while streaming, an open bracket or string is held back without an error", async () => {
    expect(await parse("a = 1\nb = Card([", false)).toMatchObject({ errors: [], pending: true });
    expect((await parse('a = 1\nt = "open', false)).statements.map((s) => s.name)).toEqual(["a"]);
    const done = await parse('a = 1\nt = "open', true);
    expect(done.errors).toEqual([{ line: 2, message: '字符串没有结束，缺少结尾的 "' }]);
    expect(done.pending).toBe(false);
  });

  it("names, ranges and two fallbacks", async () => {
    const shown = await parse('x = a.b.c\ny = a.b(1)\nz = [1..5]\nfallback: "a"\nfallback: "b"\n$root = 1');
    expect(shown.errors).toEqual([]);
    expect(shown.statements.map((s) => s.expr.type + (s.expr.name ? ":" + s.expr.name : ""))).toEqual([
      "member:c",
      "call:a.b",
      "call:range",
      "num",
    ]);
    expect(shown.statements[3].kind).toBe("state");
    expect(shown.fallback).toBe("b");
  });
});

describe("corrections", () => {
  it("a misspelt block, a wrong prop and no root show the corrected program and its notes", async () => {
    await parse('a = [1, 2]\nb = [3, 4]\nc = Foo()\nchart = BarChart(x: a, data: b, titel: "销量")');
    expect((await page.getByLabel("改正后的语句").textContent())?.split("\n")).toEqual([
      "  1  a = [1, 2]",
      "  2  b = [3, 4]",
      "  3  c = Foo()",
      '  4  chart = Bar(x: a, y: b, title: "销量")',
      "  4  root = chart",
    ]);
    expect(await page.getByLabel("提示和错误").getByRole("listitem").allTextContents()).toEqual([
      "第 4 行：已自动改正：BarChart → Bar",
      "第 4 行：已自动改正：Bar 的参数 data → y、titel → title",
      "第 4 行：已自动改正：没有 root，用最后一个组件 chart 当 root",
      "第 3 行：不认识的组件 Foo",
    ]);
  });

  it("cuts the list at 200", async () => {
    await parse(Array.from({ length: 500 }, (_, i) => `x${i} = Foo()`).join("\n"));
    await expect.poll(() => page.getByLabel("提示和错误").getByRole("listitem").count()).toBe(200);
  });
});

describe("evaluation", () => {
  const shown = async <T>(label: string): Promise<T> =>
    JSON.parse((await page.getByLabel(label, { exact: true }).textContent()) ?? "null");
  const slider = '$v = 30\ns = Slider("音量", $v)\nroot = Card([s, Text("音量是 " + $v)], title: "试试")';

  it("shows the tree of a Slider program, and set_state changes the bound value", async () => {
    await parse(slider);
    const tree = await shown<{ type: string; children: { type: string; bind?: object; props: { bind?: number } }[] }>(
      "界面树",
    );
    expect(tree.type).toBe("Card");
    expect(tree.children[0]).toMatchObject({ id: "s", type: "Slider", bind: { bind: "v" }, props: { bind: 30 } });
    await page.getByLabel("状态变量").selectOption("v");
    await page.getByRole("textbox", { name: "新值（JSON 或文字）" }).fill("55");
    await page.getByRole("button", { name: "改状态" }).click();
    await expect.poll(() => shown("状态")).toEqual({ v: 55 });
    expect(await shown("界面树")).toMatchObject({
      children: [{ props: { bind: 55 } }, { type: "Text", props: { text: "音量是 55" } }],
    });
    for (const appearance of ["light", "dark"] as const) {
      await page.emulateMedia({ colorScheme: appearance });
      await page.screenshot({ path: artefactPath(`genui-playground-${appearance}.png`), fullPage: true });
    }
    await page.emulateMedia({ colorScheme: "light" });
  });

  it("a button per registered action fires it as the user would", async () => {
    await parse('$n = 3\nb = Button("加", Action([@Set($n, $n + 1), @Set($n, $n + 1), @Ask("到 " + $n)]))\nroot = b');
    await page.getByRole("group", { name: "动作" }).getByRole("button", { name: "b#onTap" }).click();
    await expect.poll(() => shown("状态")).toEqual({ n: 5 });
    expect(await shown("效果")).toMatchObject([{ kind: "ask", text: "到 5" }]);
  });

  it("a program too big to draw answers with the budget text and the page stays usable", async () => {
    const started = Date.now();
    await parse("x = map(range(0, 5000), x => range(0, 5000))\nroot = Text(len(x))");
    await expect
      .poll(() => page.getByLabel("用户看到的错误").getByRole("listitem").allTextContents())
      .toEqual(["第 1 行：这块界面太大了"]);
    expect(await shown("界面树")).toEqual({
      id: "root",
      type: "Error",
      props: {},
      children: [],
      error: "这块界面太大了",
    });
    expect(Date.now() - started).toBeLessThan(5000);
    await page.getByRole("heading", { name: "用户看到的错误" }).scrollIntoViewIfNeeded();
    await page.screenshot({ path: artefactPath("genui-too-big-light.png") });
    await parse(slider);
    expect(await shown("界面树")).toMatchObject({ type: "Card" });
    await expect.poll(() => page.getByLabel("用户看到的错误").getByRole("listitem").count()).toBe(0);
  });
});
