// The sidebar in Chromium against devcloud: folders, pins, renames and moves
// by drag with undo; searching by keyboard; archiving a selection; a
// repository and a folder of this computer as sources; undoing a turn's files.
// The tests share one devcloud (sidebarCloud), so they stay in this file and run in turn.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { artefactPath, launchChromium } from "./browser";
import { fakeProgram, type ShimOptions } from "./shim";

let browser: Browser;
let context: BrowserContext;
let page: Page;
let errors: string[];
const cloud = inject("sidebarCloud");

async function call<T = Record<string, unknown>>(path: string, method = "GET", body?: unknown): Promise<T> {
  const res = await fetch(cloud + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  expect(res.status, `${method} ${path}`).toBeLessThan(300);
  return (await res.json()) as T;
}
interface Space {
  deskProjectId: string;
  folders: { id: string; name: string; kind: string; archived: boolean; pinned: boolean; sources: unknown[] }[];
  threads: {
    id: string;
    projectId: string;
    title: string;
    primary: boolean;
    pinned: boolean;
    messages: { seq: number }[];
  }[];
}
const space = () => call<Space>("/__dev/space");
const posted = (path: string) =>
  call<{ path: string; body: string }[]>(`/__dev/requests?path=${encodeURIComponent(path)}&method=POST`);

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  await call("/__dev/reset", "POST");
  await context?.close();
  errors = [];
  return () => expect(errors).toEqual([]);
});

async function open(options: ShimOptions = {}) {
  context = await browser.newContext({ viewport: { width: 1200, height: 820 }, locale: "zh-CN" });
  page = await context.newPage();
  page.setDefaultTimeout(8000);
  page.on("pageerror", (e) => errors.push(e.message));
  const missing = (url: string) => url.endsWith("/api/space/call") || url.endsWith("/favicon.ico");
  page.on(
    "console",
    (m) => m.type() === "error" && !missing(m.location().url) && errors.push(`${m.text()} ${m.location().url}`),
  );
  await page.addInitScript(fakeProgram, options);
  await page.goto(`${cloud}/?appearance=light`);
  await sidebar().getByRole("button", { name: "新对话" }).waitFor();
}

const sidebar = () => page.getByRole("navigation", { name: "对话列表" });
const row = (title: string) => sidebar().getByRole("listitem").filter({ hasText: title }).first();
const more = (title: string) =>
  sidebar()
    .getByRole("button", { name: `${title}，更多` })
    .first();
const toast = (text: string | RegExp) => page.locator(".toast").filter({ hasText: text });
const box = () => page.getByRole("textbox", { name: "输入框" });

async function waitFor(check: () => Promise<boolean>, what: string) {
  for (let i = 0; i < 80; i++) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`never came: ${what}`);
}

describe("the chat list", () => {
  it("makes a folder, starts a chat in it, pins, renames, drags it into another folder and takes it back", async () => {
    await open();
    // A name with the characters a path or query would break on.
    const name = "官网/改版?#50%";
    await sidebar().getByRole("button", { name: "新建项目" }).click();
    await page.getByRole("dialog").getByLabel("名字").fill(name);
    await page.getByRole("dialog").getByRole("button", { name: "建好" }).click();
    await waitFor(async () => (await space()).folders.some((f) => f.name === name), "the folder");
    const folder = (await space()).folders.find((f) => f.name === name)!;
    await expect.poll(() => page.evaluate(() => document.activeElement?.className)).toContain("composer-box");

    await more(name).click();
    await page.getByRole("menuitem", { name: "在这个文件夹里新开一条" }).click();
    await box().fill("先把首页的提纲列出来");
    await box().press("Enter");
    await waitFor(async () => (await space()).threads.some((t) => t.projectId === folder.id && !t.primary), "the chat");
    const chat = (await space()).threads.find((t) => t.projectId === folder.id && !t.primary)!;
    await row(chat.title).waitFor();

    await more(chat.title).click();
    await page.getByRole("menuitem", { name: "置顶" }).click();
    const pins = sidebar().getByRole("list", { name: "置顶" });
    await pins.getByText(chat.title).waitFor();
    // Listed outside its folder, a pinned thread names the folder.
    await expect.poll(() => pins.getByRole("listitem").first().textContent()).toContain(name);

    await more(chat.title).click();
    await page.getByRole("menuitem", { name: "改名…" }).click();
    const field = page.getByRole("dialog").getByRole("textbox", { name: "对话名" });
    expect(await field.evaluate((el: HTMLInputElement) => [el.selectionStart, el.selectionEnd])).toEqual([
      0,
      chat.title.length,
    ]);
    await field.fill("提纲 #1 / 50%");
    await page.getByRole("dialog").getByRole("button", { name: "改" }).click();
    await waitFor(async () => (await space()).threads.some((t) => t.title === "提纲 #1 / 50%"), "the new title");

    await sidebar().locator(".folder-main").filter({ hasText: "季度报告" }).click();
    await page.screenshot({ path: artefactPath("sidebar-folders-pins-light.png") });
    const inFolder = sidebar().getByRole("list", { name }).getByRole("listitem").filter({ hasText: "提纲 #1 / 50%" });
    await inFolder.dragTo(sidebar().locator(".folder-row").filter({ hasText: "季度报告" }));
    await toast("挪进了「季度报告」").waitFor();
    const target = (await space()).folders.find((f) => f.name === "季度报告")!;
    expect((await space()).threads.find((t) => t.id === chat.id)?.projectId).toBe(target.id);
    await toast("挪进了「季度报告」").getByRole("button", { name: "撤销" }).click();
    await waitFor(
      async () => (await space()).threads.find((t) => t.id === chat.id)?.projectId === folder.id,
      "the move taken back",
    );
    // Every id and name went percent-encoded.
    const moves = await posted(`/api/space/threads/${encodeURIComponent(chat.id)}/move`);
    expect(moves.map((m) => JSON.parse(m.body).folder)).toEqual([target.id, folder.id]);
  });

  it("searches by keyboard and opens the picked body hit at its message", async () => {
    await open();
    await sidebar().getByRole("button", { name: "搜索" }).click();
    const field = sidebar().getByRole("textbox", { name: "搜索对话" });
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
    await field.fill("高铁");
    await sidebar().getByRole("group", { name: "正文 2" }).waitFor();
    await sidebar().getByRole("group", { name: "标题 1" }).waitFor();
    await field.press("ArrowDown");
    await field.press("ArrowDown");
    const picked = sidebar().locator("#search-picked");
    expect(await picked.getAttribute("class")).toContain("picked");
    expect(await picked.textContent()).toContain("收到：帮我看看周六去杭州的高铁");
    await field.press("Enter");
    await page.locator("#msg-2").waitFor();
    expect(await field.count()).toBe(0);
    await sidebar().getByRole("button", { name: "搜索" }).click();
    await sidebar().getByRole("textbox", { name: "搜索对话" }).fill("没有这个词");
    await sidebar().getByText("对话标题和聊过的内容里都没有「没有这个词」").waitFor();
    await sidebar().getByRole("textbox", { name: "搜索对话" }).press("Escape");
    await sidebar().getByRole("button", { name: "新对话" }).waitFor();
  });

  it("archives three chats chosen with Ctrl-click, and its rows and menus work from the keyboard", async () => {
    for (const name of ["订机票", "订酒店", "租车"]) await call("/api/space/chats", "POST", { name });
    await open();
    for (const name of ["订机票", "订酒店", "租车"])
      await row(name)
        .getByRole("button", { name, exact: false })
        .first()
        .click({ modifiers: ["Control"] });
    const bar = sidebar().getByRole("toolbar", { name: "选中了 3 条对话" });
    await bar.getByText("选了 3 条").waitFor();
    await bar.getByRole("button", { name: "归档 3 条" }).click();
    await toast("归档了 3 条。在「文件夹」页最底下的「已归档」里能找回").waitFor();
    const archived = (await space()).folders.filter((f) => f.archived).map((f) => f.name);
    expect(archived.sort()).toEqual(["租车", "订机票", "订酒店"].sort());

    // Tab reaches the rows; the menu follows the arrow keys.
    await more("周末去杭州").focus();
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu", { name: "周末去杭州" });
    await menu.waitFor();
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("改名…");
    await page.keyboard.press("ArrowDown");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("置顶");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
  });
});

describe("files dropped on a row", () => {
  it("open that chat and go into its composer", async () => {
    await open();
    const files = await page.evaluateHandle(() => {
      const d = new DataTransfer();
      d.items.add(new File(["七月、八月、九月"], "数据.txt", { type: "text/plain" }));
      return d;
    });
    const target = row("周末去杭州");
    await target.dispatchEvent("dragover", { dataTransfer: files });
    await target.dispatchEvent("drop", { dataTransfer: files });
    await page.getByRole("log", { name: "对话" }).getByText("帮我看看周六去杭州的高铁").first().waitFor();
    await page.locator(".composer-chips li").filter({ hasText: "数据.txt" }).waitFor();
  });
});

describe("the open chat's title menu", () => {
  it("holds the chat list's entries for that chat: renamed from the header", async () => {
    await open();
    await row("周末去杭州").click();
    await page.getByRole("log", { name: "对话" }).getByText("帮我看看周六去杭州的高铁").first().waitFor();
    const title = page.getByRole("button", { name: /，对话菜单$/ });
    await title.click();
    await page.getByRole("menuitem", { name: "置顶" }).waitFor();
    await page.getByRole("menuitem", { name: "改名…" }).click();
    await page.getByRole("dialog").getByRole("textbox", { name: "对话名" }).fill("杭州两日");
    await page.getByRole("dialog").getByRole("button", { name: "改" }).click();
    await waitFor(async () => (await space()).folders.some((f) => f.name === "杭州两日"), "the new name");
    await page.getByRole("button", { name: "杭州两日，对话菜单" }).waitFor({ timeout: 4000 });
  });
});

describe("pinned order", () => {
  it("drags a pinned chat onto another and sends every pinned id, the pinned folder kept in its place", async () => {
    const s = await space();
    const report = s.folders.find((f) => f.name === "季度报告")!;
    const trip = s.folders.find((f) => f.name === "周末去杭州")!;
    const lunch = await call<{ id: string }>("/api/space/chats", "POST", { name: "午饭" });
    await call("/api/space/pinned/order", "POST", { ids: [trip.id, report.id, lunch.id] });
    await open();
    const pins = sidebar().getByRole("list", { name: "置顶" });
    await pins.getByText("午饭").waitFor();
    expect(await pins.getByRole("listitem").allTextContents()).toEqual([
      expect.stringContaining("周末去杭州"),
      expect.stringContaining("午饭"),
    ]);
    await pins.getByRole("listitem").filter({ hasText: "午饭" }).dragTo(pins.getByRole("listitem").first());
    await waitFor(async () => (await posted("/api/space/pinned/order")).length === 2, "the new order");
    const sent = (await posted("/api/space/pinned/order")).map((r) => JSON.parse(r.body).ids);
    expect(sent[1]).toEqual([lunch.id, report.id, trip.id]);
    await expect
      .poll(() => pins.getByRole("listitem").allTextContents())
      .toEqual([expect.stringContaining("午饭"), expect.stringContaining("周末去杭州")]);
  });
});

describe("folder sources", () => {
  it("offers no folder of this computer while its link is down, and says why", async () => {
    await open({ hand: "offline", device: "lnx-e2e" });
    await more("季度报告").click();
    await page.getByRole("menuitem", { name: "设置…" }).click();
    const dialog = page.getByRole("dialog", { name: "文件夹设置" });
    expect(await dialog.getByRole("button", { name: "选这台电脑上的文件夹…" }).isDisabled()).toBe(true);
    await dialog.getByText("这台电脑还没连上 Tovix（断了，正在重连），连上了再选文件夹。").waitFor();
  });

  it("connects a repository through the GitHub window and adds this computer's folder without its token", async () => {
    await open({
      githubAuth: "follow",
      device: "lnx-e2e",
      hand: "online",
      folder: {
        device: "lnx-e2e",
        path: "/home/test/site",
        config: '[remote "origin"]\n\turl = https://test:ghp_SECRET@github.com/test/site.git\n',
      },
    });
    await more("季度报告").click();
    await page.getByRole("menuitem", { name: "设置…" }).click();
    const dialog = page.getByRole("dialog", { name: "文件夹设置" });
    await dialog.getByRole("button", { name: "接 GitHub repo" }).click();
    await dialog.getByRole("button", { name: "先用 GitHub 授权" }).click();
    await dialog.getByText("已授权：test").waitFor();
    await dialog.getByRole("textbox", { name: "搜你的 repo" }).fill("test/si");
    await dialog.getByRole("listitem").filter({ hasText: "test/site" }).first().click();
    await dialog.getByRole("textbox", { name: "分支" }).waitFor();
    await dialog.getByRole("button", { name: "接上" }).click();
    await dialog.getByText("GitHub test/site · 分支 main").waitFor();

    await dialog.getByRole("button", { name: "选这台电脑上的文件夹…" }).click();
    await waitFor(
      async () => (await space()).folders.find((f) => f.name === "季度报告")!.sources.length === 2,
      "the folder source",
    );
    const sources = await posted(
      `/api/space/projects/${encodeURIComponent((await space()).folders.find((f) => f.name === "季度报告")!.id)}/sources`,
    );
    expect(sources.map((s) => JSON.parse(s.body))).toEqual([
      { kind: "github", repo: "test/site" },
      { kind: "folder", device: "lnx-e2e", path: "/home/test/site", repo: "test/site" },
    ]);
    expect(sources.some((s) => s.body.includes("SECRET"))).toBe(false);
  });
});

describe("turn undo", () => {
  it("undoes a turn's file changes from under its reply and puts them back", async () => {
    const s = await space();
    const trip = s.folders.find((f) => f.name === "周末去杭州")!;
    await call("/__dev/space", "POST", {
      checkpoints: [
        { project: trip.id, seq: 2, files: ["行程.md", "票.pdf"], restored: ["行程.md"], skipped: ["票.pdf"] },
      ],
    });
    await open();
    await row("周末去杭州").getByRole("button").first().click();
    const chip = page.getByRole("group", { name: "这一轮的改动" });
    await chip.getByRole("button", { name: "撤销这一轮的改动" }).click();
    await chip.getByText("把这一轮改过的 2 个文件改回去？").waitFor();
    await chip.getByRole("button", { name: "撤销" }).click();
    await chip.getByText("已改回 1 个文件；1 个之后又改过或不能动，没碰").waitFor();
    await chip.getByRole("button", { name: "恢复" }).click();
    await chip.getByText("已恢复 1 个文件").waitFor();
  });
});
