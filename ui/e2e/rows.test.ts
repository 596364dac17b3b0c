// Message rows in Chromium against devcloud: a chat holding every kind of
// message, the status line and steps of a scripted turn, and quoting a row;
// the chat header's mascot button, title menu and filed strip.
// The tests share one devcloud (rowsCloud), so they stay in this file and run in turn.
import { describe, expect, inject, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { artefactPath } from "./browser";
import { fakeProgram, type ProgramWindow } from "./shim";
import { devControl, pagePerTest } from "./harness";

let context: BrowserContext;
let page: Page;
const cloud = inject("rowsCloud");

const dev = devControl(cloud);
interface Recorded {
  path: string;
  body: string;
}
const requests = (path: string) => dev<Recorded[]>(`/__dev/requests?path=${encodeURIComponent(path)}&method=POST`);
const desk = async () => (await dev<{ deskProjectId: string }>("/__dev/space")).deskProjectId;
// The seeded folder "季度报告" and its thread "图表怎么画".
async function reportThread(): Promise<{ folder: string; thread: string }> {
  const folders = await dev<{ items: { id: string; name: string }[] }>("/api/space/projects");
  const folder = folders.items.find((f) => f.name === "季度报告")!.id;
  const threads = await dev<{ items: { id: string; title: string }[] }>(`/api/space/projects/${folder}/threads`);
  return { folder, thread: threads.items.find((t) => t.title === "图表怎么画")!.id };
}
const commands = (name: string) =>
  page.evaluate(
    (n) => (window as unknown as ProgramWindow).__commands.filter(([c]) => c === n).map(([, a]) => a),
    name,
  );

pagePerTest(
  cloud,
  (t) => {
    ({ context, page } = t);
  },
  {
    viewport: { width: 1200, height: 900 },
    // Expected misses: devcloud has no voice calls yet (the page probes them) and no favicon.
    consoleError: (m) =>
      m.type() === "error" && !/\/api\/space\/call$|\/favicon\.ico$/.test(m.location().url)
        ? `${m.text()} ${m.location().url}`
        : null,
  },
);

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

// Presses at a point and lets go 30 px left of the window.
async function dragOut(p: Page, at: { x: number; y: number }) {
  await p.mouse.move(at.x, at.y);
  await p.mouse.down();
  await p.mouse.move(-30, 400, { steps: 6 });
  await p.mouse.up();
}

describe("chat header", () => {
  it("the mascot carries the waiting count, tells the program where it sits and is dragged out to be the pet", async () => {
    await dev("/__dev/space", "POST", {
      needs: Array.from({ length: 11 }, (_, i) => ({ type: "approval", kind: "send", title: `第 ${i + 1} 件` })),
    });
    const { folder, thread } = await reportThread();
    await page.goto(`${cloud}/?project=${folder}&chat=${thread}`);
    const mascot = page.getByRole("button", { name: "打开 Tovix 助手，11 件等你拍板" });
    await mascot.waitFor();
    expect(await mascot.locator(".mascot-badge").textContent()).toBe("9+");
    expect(await mascot.getAttribute("title")).toBe("打开 Tovix 助手 Ctrl+Shift+A · 拖出窗口就是桌宠");
    const b = (await mascot.boundingBox())!;
    expect([b.width, b.height]).toEqual([87, 87]);
    const hero = async () => (await commands("pet_hero")).at(-1);
    await expect.poll(hero).toEqual({ rect: [b.x, b.y, 87, 87] });
    // A narrower window moves the header's mascot along with the chat column: reported again.
    const reported = (await commands("pet_hero")).length;
    await page.setViewportSize({ width: 1000, height: 900 });
    await expect.poll(async () => (await commands("pet_hero")).length).toBeGreaterThan(reported);
    const b2 = (await mascot.boundingBox())!;
    expect(await hero()).toEqual({ rect: [b2.x, b2.y, 87, 87] });

    // Dragged and let go inside the window: it follows the pointer, then goes back and nothing opens.
    const at = { x: b2.x + 40, y: b2.y + 40 };
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x + 300, at.y + 250, { steps: 6 });
    const moved = (await mascot.boundingBox())!;
    expect(moved.x).toBeGreaterThan(b2.x + 250);
    expect(moved.width).toBeCloseTo(87 * 0.85, 0);
    await page.screenshot({ path: artefactPath("header-mascot-drag-light.png") });
    await page.mouse.up();
    expect(await commands("pet_detach")).toEqual([]);
    await expect.poll(async () => Math.round((await mascot.boundingBox())!.x)).toBe(Math.round(b2.x));
    expect(new URL(page.url()).searchParams.get("chat")).toBe(thread);

    // Let go outside: the program is asked for the pet at that screen point, and its refusal is told.
    const screenX = await page.evaluate(() => window.screenX);
    await dragOut(page, at);
    await expect.poll(() => commands("pet_detach")).toEqual([{ x: screenX - 30, y: expect.any(Number) }]);
    await page.getByText("没变成桌宠：这个版本还没有「pet_detach」功能").waitFor();

    // With the pet in the program nothing is refused, and the pet dropped back on the button lands there.
    const other = await context.newPage();
    await other.addInitScript(fakeProgram, { petDocksAfterMs: 300 });
    await other.goto(page.url());
    const own = other.getByRole("button", { name: /^打开 Tovix 助手/ });
    await own.waitFor();
    const ob = (await own.boundingBox())!;
    // The landing lasts 500 ms: the page itself notes it, so a slow poll cannot miss it.
    await other.evaluate(() => {
      const w = window as unknown as { landed?: boolean };
      new MutationObserver(() => {
        if (document.querySelector(".mascot-btn.landing")) w.landed = true;
      }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["class"] });
    });
    await dragOut(other, { x: ob.x + 40, y: ob.y + 40 });
    await expect
      .poll(() => other.evaluate(() => (window as unknown as { landed?: boolean }).landed === true))
      .toBe(true);
    await other.locator(".mascot-btn.landing").waitFor({ state: "detached" });
    expect(await other.getByText(/没变成桌宠/).count()).toBe(0);
    await other.close();
    // The first page is the front tab again, so it gets input and frames at full rate.
    await page.bringToFront();

    // A click opens the assistant's own chat.
    await mascot.click();
    await page.getByRole("button", { name: "Tovix，对话菜单" }).waitFor();
    expect(await commands("pet_hero")).toContainEqual({ rect: null });
  });

  it("the title menu offers the folder's entry and the right panels; the filed strip asks once", async () => {
    const { folder, thread } = await reportThread();
    await dev("/__dev/space/messages", "POST", {
      project: folder,
      chat: thread,
      messages: [{ author: "you", text: "柱状图还是折线图？" }, { text: "折线图，看得出走势。" }],
      filed: { folderId: folder, folderName: "季度报告" },
    });
    await page.goto(`${cloud}/?project=${folder}&chat=${thread}`);
    const title = page.getByRole("button", { name: "季度报告 · 图表怎么画，对话菜单" });
    await title.waitFor();
    await page.getByText("放进了「季度报告」，对吗？").waitFor();
    await title.click();
    const menu = page.getByRole("menu", { name: "对话菜单" });
    // The folder's entries, the chat list's menu for this chat (its "新开一条" given once), the panels.
    expect(await menu.locator(".menu-label").allTextContents()).toEqual([
      "文件夹设置…",
      "在这个文件夹里新开一条",
      "改名…",
      "置顶",
      "标为未读",
      "移到文件夹…",
      "移出文件夹",
      "复制为 Markdown",
      "导出 .md…",
      "归档文件夹",
      "删除…",
      "这条对话的文件",
      "网页",
      "终端",
    ]);
    await page.screenshot({ path: artefactPath("header-menu-light.png") });
    await menu.getByRole("menuitemradio", { name: "终端" }).click();
    await page.getByRole("region", { name: "终端" }).waitFor();

    await page.getByRole("group", { name: "放进文件夹" }).getByRole("button", { name: "对", exact: true }).click();
    await page.getByRole("group", { name: "放进文件夹" }).waitFor({ state: "detached" });
    const sent = await requests(`/api/space/threads/${thread}/filed`);
    expect(sent.map((r) => JSON.parse(r.body))).toEqual([{ right: true }]);
    await page.reload();
    await title.waitFor();
    await log().getByText("折线图，看得出走势。").waitFor();
    expect(await page.getByRole("group", { name: "放进文件夹" }).count()).toBe(0);

    // The folder's entry begins a new thread there.
    await title.click();
    await page.getByRole("menuitem", { name: "在这个文件夹里新开一条" }).click();
    await page.getByRole("button", { name: "季度报告 · 新的一条，对话菜单" }).waitFor();
    await page.getByText("在「季度报告」里新开一条：说第一句就开起来。").waitFor();
  });
});
