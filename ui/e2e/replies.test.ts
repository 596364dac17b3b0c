// Replies in Chromium against devcloud: a live-interface block streaming in
// (skeleton, then the finished block), a broken block's fallback and its one
// error report, and Markdown with a table, maths and code.
// The tests share one devcloud (replyCloud), so they stay in this file and run in turn.
import { describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath } from "./browser";
import { GRAB_JPEG } from "./shim";
import { devControl, pagePerTest } from "./harness";

let page: Page;
const cloud = inject("replyCloud");

const dev = devControl(cloud);
const requests = (path: string, method = "POST") =>
  dev<{ path: string; body: string }[]>(`/__dev/requests?path=${encodeURIComponent(path)}&method=${method}`);
const desk = async () => (await dev<{ deskProjectId: string }>("/__dev/space")).deskProjectId;

pagePerTest(
  cloud,
  (t) => {
    ({ page } = t);
  },
  {
    shim: { grab: GRAB_JPEG },
    consoleError: (m) => (m.type() === "error" && /Content Security Policy/i.test(m.text()) ? m.text() : null),
  },
);

const box = () => page.getByRole("textbox", { name: "输入框" });
const log = () => page.getByRole("log", { name: "对话" });
const stored = () => log().locator(".msg.agent:not(.live)");

async function openChat(query = ""): Promise<string> {
  const id = await desk();
  await page.goto(`${cloud}/?project=${id}${query}`);
  await box().and(page.locator(":enabled")).waitFor();
  return id;
}

async function ask(text: string) {
  await box().fill(text);
  await box().press("Enter");
}

const BLOCK = ["```ui", 'fallback: "本月预算一览"', "$n = 3", 'root = Card([Text("预算")], title: "预算")', "```"];

describe("blocks", () => {
  it("a streamed block shows the skeleton while it is written, then the finished block", async () => {
    await dev("/__dev/space/turn", "POST", {
      reply: ["看看这个：", ...BLOCK, "就这些。"].join("\n"),
      pieces: ["看看这个：\n```ui\n", 'fallback: "本月预算一览"\n$n = 3\n', BLOCK.slice(3).join("\n") + "\n就这些。"],
      gapMs: 900,
    });
    await openChat();
    await ask("做个预算表");
    const skeleton = log().locator(".msg.agent.live .aui-skel");
    await skeleton.waitFor();
    expect(await skeleton.getAttribute("aria-busy")).toBe("true");
    expect(await skeleton.getAttribute("aria-label")).toBe("界面正在生成");
    await page.screenshot({ path: artefactPath("reply-block-streaming-light.png") });
    const done = stored().filter({ hasText: "就这些。" });
    await done.waitFor();
    await expect.poll(() => done.locator(".aui-skel").count()).toBe(0);
    expect(await done.locator(".aui").count()).toBe(1);
    // Drawn from its tree: no renderer knows Card yet, so its node says so.
    expect(await done.locator(".aui .aui-reason").textContent()).toBe("不认识的组件 Card");
    expect(await done.textContent()).toContain("看看这个：");
  });

  it("a query block asks the cloud once, when the reply is finished and stored", async () => {
    const block = ["```ui", 'r = Query("schedules.list", {})', "root = Card([Text(r.status)])", "```"];
    await dev("/__dev/space/turn", "POST", {
      reply: ["日程：", ...block, "完。"].join("\n"),
      pieces: ["日程：\n```ui\n", block.slice(1).join("\n") + "\n", "完。"],
      gapMs: 800,
    });
    await openChat();
    await ask("我的日程");
    await stored().filter({ hasText: "完。" }).waitFor();
    await expect.poll(async () => (await requests("/api/space/ui/query")).length, { timeout: 5000 }).toBe(1);
    await page.waitForTimeout(2500);
    const queries = await requests("/api/space/ui/query");
    expect(queries).toHaveLength(1);
    expect(JSON.parse(queries[0].body)).toEqual({ name: "schedules.list", args: {} });
  });

  it("a broken block shows its fallback sentence and the lines at fault, and is reported once", async () => {
    const broken = ["```ui", 'fallback: "一张没画成的表"', "rows = [1, 2", 'root = Card([Text("x")]', "```"];
    await dev("/__dev/space/turn", "POST", { reply: ["表在这里：", ...broken, "后面的话照常。"].join("\n") });
    const project = await openChat();
    await ask("画张表");
    const row = stored().filter({ hasText: "后面的话照常。" });
    await row.locator(".aui-fallback").filter({ hasText: "一张没画成的表" }).waitFor();
    const panel = row.locator("details.aui-broken");
    expect(await panel.locator("summary").textContent()).toBe("这块界面没画出来");
    await panel.locator("summary").click();
    const lines = await panel.locator(".aui-errors li").allTextContents();
    expect(lines.length).toBeGreaterThan(0);
    for (const l of lines) expect(l).toMatch(/^第 \d+ 行：/);
    await page.screenshot({ path: artefactPath("reply-block-broken-light.png") });
    await expect.poll(async () => (await requests("/api/space/ui/error")).length, { timeout: 5000 }).toBe(1);
    await page.waitForTimeout(1500);
    const reports = await requests("/api/space/ui/error");
    expect(reports).toHaveLength(1);
    expect(reports[0].path).toContain(`project=${project}`);
    const body = JSON.parse(reports[0].body) as { seq: number; block: number; errors: { line: number }[] };
    expect(body.block).toBe(0);
    expect(body.seq).toBeGreaterThan(0);
    expect(body.errors.map((e) => e.line)).toContain(2);
  });
});

describe("Markdown", () => {
  const reply = [
    "## 本月开销",
    "",
    "| 项目 | 金额 |",
    "|---|---:|",
    "| 房租 | 3000 |",
    "| 吃饭 | 1500 |",
    "合计不含**水电：**另算。",
    "",
    "价格是 $5 和 $10，面积 $x^2 + y^2$，还有：",
    "",
    "$$\\int_0^1 x\\,dx = \\frac{1}{2}$$",
    "",
    "```python",
    "print(sum([3000, 1500]))",
    "```",
    "",
    "详见 https://example.org/budget，谢谢。",
  ].join("\n");

  for (const appearance of ["light", "dark"] as const) {
    it(`a table, maths and code render (${appearance})`, async () => {
      await dev("/__dev/space/turn", "POST", { reply });
      await openChat(appearance === "dark" ? "&appearance=dark" : "");
      await ask("列个账");
      const row = stored().filter({ hasText: "本月开销" });
      await row.waitFor();
      expect(await row.locator(".md-table table tr").count()).toBe(3);
      expect(await row.locator("p").filter({ hasText: "合计不含" }).locator("strong").count()).toBe(1);
      expect(await row.locator(".katex").count()).toBe(2);
      expect(await row.locator(".katex-display").count()).toBe(1);
      expect(await row.textContent()).toContain("价格是 $5 和 $10");
      const copy = row.getByRole("button", { name: "复制" });
      expect(await copy.count()).toBe(1);
      expect(await row.locator(".md-code-head").textContent()).toContain("PYTHON");
      const link = row.getByRole("link", { name: "https://example.org/budget" });
      expect(await link.getAttribute("href")).toBe("https://example.org/budget");
      // KaTeX's own fonts are loaded from the page's origin.
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].filter((f) => f.family.includes("KaTeX") && f.status === "loaded").length;
      });
      expect(fonts).toBeGreaterThan(0);
      await page.screenshot({ path: artefactPath(`reply-markdown-${appearance}.png`) });
    });
  }

  it("a selection is copied without the zero-width spaces the repairs add", async () => {
    await dev("/__dev/space/turn", "POST", { reply: "**重点：**后文" });
    await openChat();
    await ask("重点是什么");
    const p = stored().locator("p").filter({ hasText: "后文" });
    await p.waitFor();
    const copied = await p.evaluate((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      const sel = window.getSelection()!;
      sel.removeAllRanges();
      sel.addRange(range);
      let got = { text: "", html: "", raw: sel.toString() };
      document.addEventListener(
        "copy",
        (e) =>
          (got = { ...got, text: e.clipboardData!.getData("text/plain"), html: e.clipboardData!.getData("text/html") }),
        { once: true },
      );
      document.execCommand("copy");
      return got;
    });
    expect(copied.raw).toContain("\u200B");
    expect(copied.text).toBe("重点：后文");
    expect(copied.html).not.toContain("\u200B");
  });
});
