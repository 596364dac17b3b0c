// The chat page in Chromium against devcloud, with the stand-in for the
// program's side of the bridge (shim.ts): sending and the reply streaming in,
// stopping, the offline outbox, paging back, uploads, keys and a screen grab.
// The tests share one devcloud (chatCloud), so they stay in this file and run in turn.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { artefactPath, launchChromium } from "./browser";
import { fakeProgram, GRAB_JPEG, type ProgramWindow } from "./shim";

let browser: Browser;
let context: BrowserContext;
let page: Page;
const cloud = inject("chatCloud");

async function dev<T = Record<string, unknown>>(path: string, method = "GET", body?: unknown): Promise<T> {
  const res = await fetch(cloud + path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
  expect(res.status, `${method} ${path}`).toBe(200);
  return (await res.json()) as T;
}

interface Recorded {
  method: string;
  path: string;
  body: string;
}
const requests = (path: string, method = "POST") =>
  dev<Recorded[]>(`/__dev/requests?path=${encodeURIComponent(path)}&method=${method}`);

interface Space {
  deskProjectId: string;
  folders: { id: string; name: string }[];
  threads: { id: string; projectId: string; primary: boolean; messages: { author: string; text: string }[] }[];
}
const space = () => dev<Space>("/__dev/space");
const deskThread = async () => {
  const s = await space();
  return s.threads.find((t) => t.primary && t.projectId === s.deskProjectId)!;
};

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  await dev("/__dev/reset", "POST");
  await context?.close();
  context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: "zh-CN" });
  page = await context.newPage();
  page.setDefaultTimeout(8000);
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.addInitScript(fakeProgram, { grab: GRAB_JPEG });
  return () => expect(errors).toEqual([]);
});

const box = () => page.getByRole("textbox", { name: "输入框" });
const log = () => page.getByRole("log", { name: "对话" });
const own = () => log().locator(".msg.you .msg-text");

// Opens a folder's own chat (the assistant's desk chat by default) and waits until it has loaded.
async function openChat(folder?: string): Promise<string> {
  const id = folder ?? (await space()).deskProjectId;
  await page.goto(`${cloud}/?project=${id}`);
  await box().and(page.locator(":enabled")).waitFor();
  return id;
}

async function say(text: string) {
  await box().fill(text);
  await box().press("Enter");
}

describe("sending", () => {
  it("sends with Enter, follows the reply as it streams in, then shows the stored one; stops the next", async () => {
    await dev("/__dev/space/turn", "POST", {
      steps: ["查一下天气"],
      reply: "明天晴，适合出门。",
      pieces: ["明天晴，", "适合", "出门。"],
      gapMs: 400,
    });
    await openChat();
    await say("明天天气怎样");
    await own().filter({ hasText: "明天天气怎样" }).waitFor();
    expect(await box().inputValue()).toBe("");

    const live = log().locator(".msg.agent.live");
    await live.filter({ hasText: "明天晴，" }).waitFor();
    await page.getByRole("status").filter({ hasText: "正在回复" }).waitFor();
    await live.filter({ hasText: "明天晴，适合" }).waitFor();
    await log().locator(".msg.agent:not(.live)").filter({ hasText: "明天晴，适合出门。" }).waitFor();
    await live.waitFor({ state: "detached" });
    const opened = await page.evaluate(() =>
      (window as unknown as ProgramWindow).__commands.filter((c) => c[0] === "stream_open").map((c) => c[1]),
    );
    expect(opened.length).toBeGreaterThan(0);
    expect((opened[0] as { path: string }).path).toMatch(/^\/space\/stream\?chat=t/);

    // A long answer, stopped half way: nothing stored, "已停下" shown.
    await dev("/__dev/space/turn", "POST", {
      reply: "一二三四五六七八",
      pieces: ["一", "二", "三", "四", "五", "六", "七", "八"],
      gapMs: 500,
    });
    await say("数到八");
    await live.filter({ hasText: "一" }).waitFor();
    await page.getByRole("button", { name: "停下" }).click();
    await log().getByText("已停下").waitFor();
    await live.waitFor({ state: "detached" });
    expect((await requests("/api/space/chat/stop")).length).toBe(1);
    expect((await deskThread()).messages.at(-1)).toMatchObject({ author: "you", text: "数到八" });
    await page.screenshot({ path: artefactPath("chat-light.png") });
  });
});
