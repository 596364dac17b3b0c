// The chat page in Chromium against devcloud, with the stand-in for the
// program's side of the bridge (shim.ts): sending and the reply streaming in,
// stopping, the offline outbox, paging back, uploads, keys and a screen grab.
// The tests share one devcloud (chatCloud), so they stay in this file and run in turn.
import { describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath } from "./browser";
import { GRAB_JPEG, type ProgramWindow } from "./shim";
import { devControl, pagePerTest } from "./harness";

let page: Page;
const cloud = inject("chatCloud");

const dev = devControl(cloud);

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

pagePerTest(
  cloud,
  (t) => {
    ({ page } = t);
  },
  { shim: { grab: GRAB_JPEG } },
);

const box = () => page.getByRole("textbox", { name: "输入框" });
const log = () => page.getByRole("log", { name: "对话" });
const own = () => log().locator(".msg.you .msg-text");

// Opens a folder's own chat (the assistant's desk chat by default) and waits until it has loaded.
async function openChat(folder?: string, query = ""): Promise<string> {
  const id = folder ?? (await space()).deskProjectId;
  await page.goto(`${cloud}/?project=${id}${query}`);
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
    await page.screenshot({ path: artefactPath("chat-streaming-light.png") });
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

const posted = async () => (await requests("/api/space/chat")).map((r) => JSON.parse(r.body).text as string);

describe("the outbox", () => {
  it("queues two sentences while the cloud is down and delivers them in order when it is back", async () => {
    await openChat();
    await dev("/__dev/reply", "POST", { method: "POST", path: "/api/space/chat", status: 503, body: {} });
    await say("第一句");
    const queued = log().locator(".msg.you.queued");
    await queued.filter({ hasText: "第一句" }).getByText("等网络，来网自动发").waitFor();
    expect(await box().inputValue()).toBe("");

    // The network is back, but the page has not heard yet: the second sentence queues behind the first.
    await box().fill("第二句");
    await dev("/__dev/reply", "DELETE", { method: "POST", path: "/api/space/chat" });
    await box().press("Enter");
    await log().locator(".msg.agent").filter({ hasText: "收到：第二句" }).waitFor();
    await queued.first().waitFor({ state: "detached" });
    const texts = (await deskThread()).messages.filter((m) => m.author === "you").map((m) => m.text);
    expect(texts).toEqual(["第一句", "第二句"]);
    const sent = await posted();
    expect(sent.filter((t) => t === "第二句")).toEqual(["第二句"]);
    expect(sent.lastIndexOf("第一句")).toBeLessThan(sent.indexOf("第二句"));
    expect(await page.evaluate(() => localStorage.getItem("tovix.outbox"))).toBeNull();
  });

  it("never posts another user's entry and drops it", async () => {
    const desk = (await space()).deskProjectId;
    await page.addInitScript((project: string) => {
      const entry = { id: "1-abcdef", project, chat: null, text: "别人的话", at: 1, owner: "other", after: 0 };
      localStorage.setItem("tovix.outbox", JSON.stringify([entry]));
    }, desk);
    await openChat(desk);
    await page.waitForFunction(() => localStorage.getItem("tovix.outbox") === null);
    await say("我的话");
    await log().locator(".msg.agent").filter({ hasText: "收到：我的话" }).waitFor();
    expect(await posted()).toEqual(["我的话"]);
    expect(await log().getByText("别人的话").count()).toBe(0);
  });

  it("a refused sentence shows the error row and comes back into the box", async () => {
    await openChat();
    await dev("/__dev/reply", "POST", {
      method: "POST",
      path: "/api/space/chat",
      status: 500,
      body: { detail: "出了点问题" },
      times: 1,
    });
    await say("会出错的话");
    await page.getByRole("alert").filter({ hasText: "没发出去：出了点问题" }).waitFor();
    expect(await box().inputValue()).toBe("会出错的话");
    await page.getByRole("button", { name: "重发" }).click();
    await log().locator(".msg.agent").filter({ hasText: "收到：会出错的话" }).waitFor();
    expect(await page.getByRole("alert").count()).toBe(0);
  });

  it("a chat that is gone says so and leads back", async () => {
    const folder = (await space()).folders.find((f) => f.name === "季度报告")!.id;
    await page.goto(`${cloud}/?project=${folder}&chat=gone`);
    await page.getByText("这条对话已经不在了").waitFor();
    // Back in the folder's own chat.
    await page.waitForFunction(() => localStorage.getItem("tovix.thread") === null);
    await box().and(page.locator(":enabled")).waitFor();
  });
});

describe("paging back", () => {
  const scrollTop = () =>
    page.evaluate(() => {
      const el = document.querySelector(".chat-scroll")!;
      el.scrollTop = 0;
      el.dispatchEvent(new Event("scroll"));
    });
  const older = async () =>
    (await requests("/api/space/chat", "GET")).map((r) => r.path).filter((p) => p.includes("before="));

  it("loads nothing for 49 stored messages, one page for 50, and keeps the view where it was when 30 more come", async () => {
    const desk = (await space()).deskProjectId;
    await dev("/__dev/space/messages", "POST", { count: 49 });
    await openChat(desk);
    await log().getByText("第 49 句").waitFor();
    await scrollTop();
    await page.waitForTimeout(500);
    expect(await older()).toEqual([]);

    await dev("/__dev/space/messages", "POST", { count: 50 });
    await openChat(desk);
    await log().getByText("第 50 句").waitFor();
    await scrollTop();
    await page.waitForTimeout(500);
    await scrollTop();
    await page.waitForTimeout(300);
    expect(await older()).toEqual([`/api/space/chat?decisions=1&project=${desk}&before=1&limit=50`]);

    await dev("/__dev/requests", "DELETE");
    await dev("/__dev/space/messages", "POST", { count: 80 });
    await openChat(desk);
    await log().getByText("第 80 句").waitFor();
    const top = () => page.locator("#msg-31").evaluate((el) => el.getBoundingClientRect().top);
    await scrollTop();
    const before = await top();
    await page.locator("#msg-1").waitFor();
    expect(Math.abs((await top()) - before)).toBeLessThan(4);
    expect(await older()).toEqual([`/api/space/chat?decisions=1&project=${desk}&before=31&limit=50`]);
    // 30 came back, fewer than 50: nothing more to fetch.
    await scrollTop();
    await page.waitForTimeout(300);
    expect(await older()).toHaveLength(1);
  });
});

// From the box, Shift+Tab back to the edit button (past "回到最新" when it shows).
async function backToEdit() {
  await box().focus();
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press("Shift+Tab");
    if ((await page.evaluate(() => document.activeElement?.textContent)) === "改这句") return;
  }
  throw new Error("the edit button takes no keyboard focus");
}

describe("attachments and keys", () => {
  it("uploads 3 MB in two parts, sending a part again that the cloud missed", async () => {
    const desk = await openChat();
    await dev("/__dev/reply", "POST", {
      method: "POST",
      path: "/api/space/files/parts",
      body: { ok: true },
      times: 1,
    });
    const bytes = Buffer.alloc(3 * 1024 * 1024, 7);
    await page.locator('input[type="file"]').setInputFiles({
      name: "数据.bin",
      mimeType: "application/octet-stream",
      buffer: bytes,
    });
    await page.getByRole("list", { name: "附件" }).getByText("数据.bin").waitFor();
    const parts = await requests("/api/space/files/parts");
    expect(parts).toHaveLength(3);
    expect((await requests("/api/space/files/assemble")).length).toBe(2);
    const files = (await dev<{ files: { folder: string; path: string; size: number }[] }>("/__dev/space")).files;
    expect(files.find((f) => f.path === "inbox/数据.bin")).toMatchObject({ folder: desk, size: bytes.length });
    await say("看这个文件");
    await log().locator(".msg.you").filter({ hasText: "〔文件：inbox/数据.bin〕" }).waitFor();
  });

  it("sends, edits the last sentence and restores the draft with Escape, all from the keyboard", async () => {
    await openChat();
    await say("第一句");
    await log().locator(".msg.agent").filter({ hasText: "收到：第一句" }).waitFor();
    await say("第二句");
    await log().locator(".msg.agent").filter({ hasText: "收到：第二句" }).waitFor();
    // Only the last own sentence offers the edit.
    expect(await log().getByRole("button", { name: "改这句" }).count()).toBe(1);

    await box().fill("还没写完");
    await backToEdit();
    await page.keyboard.press("Enter");
    await page.getByText("改上一句：发出去它会丢掉上一轮的回答，照这句重新回答").waitFor();
    expect(await box().inputValue()).toBe("第二句");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "输入框");
    await page.keyboard.press("Escape");
    expect(await box().inputValue()).toBe("还没写完");

    await backToEdit();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "输入框");
    expect(await box().inputValue()).toBe("第二句");
    await page.keyboard.press("End");
    await page.keyboard.type("改过");
    await page.keyboard.press("Enter");
    await log().locator(".msg.agent").filter({ hasText: "收到：第二句改过" }).waitFor();
    expect(await box().inputValue()).toBe("还没写完");
    const redo = (await requests("/api/space/chat/redo")).map((r) => JSON.parse(r.body));
    expect(redo).toEqual([{ seq: 3, text: "第二句改过" }]);
    const texts = (await deskThread()).messages.map((m) => m.text);
    expect(texts).toEqual(["第一句", "收到：第一句", "第二句改过", "收到：第二句改过"]);
  });

  it("puts a screen grab into the box through the program", async () => {
    await openChat();
    await page.getByRole("button", { name: "看我屏幕" }).click();
    const chip = page.getByRole("list", { name: "附件" }).locator("img");
    await chip.waitFor();
    expect(await chip.getAttribute("alt")).toMatch(/^screen-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.jpg$/);
    await box().fill("看我屏幕");
    await page.screenshot({ path: artefactPath("chat-grab-light.png") });
    await box().press("Enter");
    await log().locator(".msg.you").filter({ hasText: "〔图片：inbox/screen-" }).waitFor();
    const grabbed = (await dev<{ files: { path: string; size: number }[] }>("/__dev/space")).files.find((f) =>
      f.path.startsWith("inbox/screen-"),
    );
    expect(grabbed?.size).toBe(Buffer.from(GRAB_JPEG, "base64").length);
    await page.goto(`${cloud}/?project=${(await space()).deskProjectId}&appearance=dark`);
    await log().locator(".msg.you").first().waitFor();
    await page.screenshot({ path: artefactPath("chat-dark.png") });
  });
});
