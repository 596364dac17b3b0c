// Message rows in Chromium against devcloud: a chat holding every kind of
// message, the status line and steps of a scripted turn, and quoting a row.
// The tests share one devcloud (rowsCloud), so they stay in this file and run in turn.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { artefactPath, launchChromium } from "./browser";
import { fakeProgram } from "./shim";

let browser: Browser;
let context: BrowserContext;
let page: Page;
let errors: string[];
const cloud = inject("rowsCloud");

async function dev<T = Record<string, unknown>>(path: string, method = "GET", body?: unknown): Promise<T> {
  const res = await fetch(cloud + path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
  expect(res.status, `${method} ${path}`).toBe(200);
  return (await res.json()) as T;
}
interface Recorded {
  path: string;
  body: string;
}
const requests = (path: string) => dev<Recorded[]>(`/__dev/requests?path=${encodeURIComponent(path)}&method=POST`);
const desk = async () => (await dev<{ deskProjectId: string }>("/__dev/space")).deskProjectId;

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  await dev("/__dev/reset", "POST");
  await context?.close();
  context = await browser.newContext({ viewport: { width: 1200, height: 900 }, locale: "zh-CN" });
  page = await context.newPage();
  page.setDefaultTimeout(8000);
  errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  // Expected misses: devcloud has no voice calls yet (the page probes them) and no favicon.
  const missing = (url: string) => url.endsWith("/api/space/call") || url.endsWith("/favicon.ico");
  page.on(
    "console",
    (m) => m.type() === "error" && !missing(m.location().url) && errors.push(`${m.text()} ${m.location().url}`),
  );
  await page.addInitScript(fakeProgram, {});
  return () => expect(errors).toEqual([]);
});

const box = () => page.getByRole("textbox", { name: "输入框" });
const log = () => page.getByRole("log", { name: "对话" });

async function openChat(appearance = "light") {
  await page.goto(`${cloud}/?project=${await desk()}&appearance=${appearance}`);
  await box().and(page.locator(":enabled")).waitFor();
}

const KINDS = [
  { kind: "topic", text: "" },
  { author: "you", text: "> 周五的会\n\n改到下午吧", via: "wechat" },
  { text: "好，改到**下午三点**。", events: [{ text: "看日历", at: 1_700_000_000 }], replies: ["好的", "再早点"] },
  { author: "you", text: "群里有人问报价", via: "feishu_group", viaGroup: "装修群", viaOrg: "星河" },
  { author: "you", text: "顺便订个会议室", merged: true, askedIn: "邮件" },
  { author: "you", text: "新渠道来的一句", via: "line" },
  { kind: "dispatch", text: "把报价单整理好", from: { projectId: "p2", chatId: "t5", title: "报价" } },
  { kind: "project", text: "新开了「装修」", projectId: "p9" },
  { kind: "changes", text: "改了 2 个文件" },
  { kind: "ui_action", text: "点了「确定」" },
  { kind: "ui_ask", text: "选了「下午」" },
  { kind: "decision", text: "批准了付款" },
  { kind: "failed", text: "没连上网站", events: [{ text: "打开网站", at: 1_700_000_100 }] },
  { kind: "compacted", text: "前面的对话整理好了" },
  { kind: "topic", text: "聊聊旅行" },
  { kind: "digest", text: "今天做了三件事。" },
  { kind: "schedule", text: "该喝水了。" },
  { kind: "body", text: "昨晚睡了 7 小时。" },
  { text: "最后一句，有一个〔文件：报告/月报.pdf〕。", replies: ["收到", "谢谢"] },
];

describe("rows", () => {
  it("a chat of every kind draws each one; screenshots in light and dark", async () => {
    await dev("/__dev/space/messages", "POST", { messages: KINDS });
    for (const appearance of ["light", "dark"]) {
      await openChat(appearance);
      await log().locator(".msg").last().waitFor();
      expect(await log().locator(".row-divider").allTextContents()).toEqual([
        "换了个话题",
        "前面的对话整理好了",
        "聊聊旅行",
      ]);
      expect(await log().locator(".msg-quote").allTextContents()).toEqual(["周五的会"]);
      expect(await log().locator(".row-labels").allTextContents()).toEqual([
        "来自微信",
        "飞书群 · 装修群",
        "在邮件里问的并进这一轮",
        "line",
      ]);
      await log().getByRole("button", { name: "Tovix 派的活 · 从「报价」" }).waitFor();
      await log().getByText("今日回顾").waitFor();
      // Only the last reply offers its chips.
      expect(await log().locator(".row-chip").allTextContents()).toEqual(["收到", "谢谢"]);
      await page.screenshot({ path: artefactPath(`rows-kinds-${appearance}.png`), fullPage: true });
      await log().locator(".msg").first().scrollIntoViewIfNeeded();
      await page.screenshot({ path: artefactPath(`rows-kinds-top-${appearance}.png`) });
    }
  });

  it("the status line counts the steps of a running turn and opens them", async () => {
    await dev("/__dev/space/turn", "POST", {
      steps: ["查一下航班", "比一比价格"],
      reply: "订好了。",
      gapMs: 1500,
      helpers: [
        { goal: "查航班", status: "running", doing: "打开网站", seconds: 12 },
        { goal: "订酒店", status: "done", seconds: 50 },
      ],
    });
    await openChat();
    await box().fill("帮我订机票");
    await box().press("Enter");
    const line = page.getByRole("status", { name: "正在思考，已经做了 2 步" });
    await line.waitFor();
    expect(await line.textContent()).toContain("正在思考 · 2 步");
    await log().getByText("开了 2 个帮手，1 个在跑").waitFor();
    await log().getByText("打开网站").waitFor();
    await line.click();
    expect(await log().locator(".chat-status-box .row-step").allTextContents()).toEqual([
      expect.stringContaining("查一下航班"),
      expect.stringContaining("比一比价格"),
    ]);
    await page.screenshot({ path: artefactPath("rows-status-light.png") });
    await log().locator(".msg.agent").filter({ hasText: "订好了。" }).waitFor();
  });

  it("quoting a row fills the composer's quote", async () => {
    await dev("/__dev/space/messages", "POST", { messages: [{ text: "明天上午十点在会议室见。" }] });
    await openChat();
    const row = log().locator(".msg-row").filter({ hasText: "明天上午十点" });
    await row.hover();
    await row.getByRole("button", { name: "引用" }).click();
    expect(await page.locator(".chat-quote").textContent()).toContain("明天上午十点在会议室见。");
  });

  it("the context menu's 引用这一段 quotes the paragraph under the pointer", async () => {
    await dev("/__dev/space/messages", "POST", { messages: [{ text: "第一段：先订票。\n\n第二段：再订酒店。" }] });
    await openChat();
    await log().getByText("第二段：再订酒店。").click({ button: "right" });
    await page.getByRole("menuitem", { name: "引用这一段" }).waitFor();
    await page.screenshot({ path: artefactPath("rows-menu-light.png") });
    await page.getByRole("menuitem", { name: "引用这一段" }).click();
    expect(await page.locator(".chat-quote").textContent()).toBe("引用：第二段：再订酒店。");
  });

  it("a question is answered by keyboard alone, and the cloud gets the answers", async () => {
    await dev("/__dev/space", "POST", {
      needs: [
        {
          type: "question",
          questions: [
            { id: "where", label: "**去哪**", question: "周末去哪？", choices: ["杭州 （推荐）|近", "苏州|也不远"] },
            { id: "who", question: "谁一起去？", multi: true, choices: ["我", "家人", "朋友"] },
          ],
        },
      ],
    });
    await openChat();
    const card = log().locator(".qcard");
    await card.getByText("周末去哪？").waitFor();
    expect(await card.locator(".qcard-step").allTextContents()).toEqual(["1去哪", "2谁一起去？"]);
    expect(await card.getByRole("radio").first().textContent()).toBe("杭州推荐近");
    await card.getByRole("radio").first().focus();
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("苏州也不远");
    await page.keyboard.press("Enter");
    await card.getByText("谁一起去？", { exact: true }).waitFor();
    await page.screenshot({ path: artefactPath("rows-question-light.png") });
    await card.getByRole("checkbox").first().focus();
    await page.keyboard.press("Space");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Space");
    for (let i = 0; i < 8; i++) {
      if ((await page.evaluate(() => document.activeElement?.textContent)) === "确定") break;
      await page.keyboard.press("Tab");
    }
    await page.keyboard.press("Enter");
    await card.waitFor({ state: "detached" });
    const sent = await requests("/api/space/needs/n-set-1/answer");
    expect(sent.map((r) => JSON.parse(r.body))).toEqual([{ answers: { where: "苏州", who: "我、家人" } }]);
  });
});
