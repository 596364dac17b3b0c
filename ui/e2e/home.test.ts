// The home page, the board and the tray flyout in Chromium against devcloud,
// with the stand-in for the program's side of the bridge.
import { describe, expect, it } from "vitest";
import { inject } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath } from "./browser";
import { fakeProgram, type ProgramWindow, type ShimOptions } from "./shim";
import { devControl, pagePerTest } from "./harness";

let page: Page;
const cloud = inject("homeCloud");

const dev = devControl(cloud);

const requests = async (method: string, prefix: string) =>
  (await dev<{ path: string }[]>(`/__dev/requests?method=${method}`)).filter((r) => r.path.startsWith(prefix));

async function open(address: string, options: ShimOptions = {}): Promise<void> {
  await page.addInitScript(fakeProgram, options);
  await page.goto(cloud + address);
}

pagePerTest(
  cloud,
  (t) => {
    ({ page } = t);
  },
  { shim: null },
);

describe("home", () => {
  it("approves a request by keyboard and holds a send for its full card", async () => {
    const { deskProjectId: projectId } = await dev<{ deskProjectId: string }>("/__dev/space");
    await dev("/__dev/space", "POST", {
      assistant: { projectId: null },
      needs: [
        {
          id: "h1",
          type: "approval",
          kind: "tool",
          title: "跑一下测试",
          body: "npm test",
          projectId,
          project: "Tovix",
        },
        {
          id: "h2",
          type: "approval",
          kind: "send",
          projectId,
          project: "Tovix",
          draft: { to: "王总", subject: "周报", body: "王总好，这周做完了三件事。" },
        },
      ],
    });
    await open("/");
    const side = page.getByRole("complementary", { name: "先签个字" });
    const lead = side.getByRole("article", { name: "要用工具：跑一下测试" });
    await lead.waitFor();
    await page.getByRole("button", { name: "和 Tovix 聊聊" }).waitFor();
    await page.screenshot({ path: artefactPath("home.png") });

    await lead.getByRole("button", { name: "批准" }).focus();
    await page.keyboard.press("Enter");
    await expect
      .poll(async () => (await requests("POST", "/api/space/needs/")).map((r) => r.path))
      .toEqual(["/api/space/needs/h1/approve"]);

    const send = side.getByRole("article", { name: "要对外发送：周报" });
    await expect.poll(() => send.getByRole("button", { name: "批准并发送" }).count()).toBe(0);
    await send.getByRole("button", { name: "看全文再批" }).click();
    const dialog = page.getByRole("dialog", { name: "要对外发送" });
    await dialog.getByRole("button", { name: "批准并发送" }).click();
    await dialog.getByRole("button", { name: "关上" }).click();
    await send.getByText("已批准，5 秒后交给 Tovix").waitFor();
    await send.getByRole("button", { name: "撤回刚才的批准" }).click();
    await page.waitForTimeout(5500);
    expect((await requests("POST", "/api/space/needs/")).map((r) => r.path)).toEqual(["/api/space/needs/h1/approve"]);
  });
});

describe("starters and the memory notice", () => {
  const notice = () =>
    page.getByRole("button", {
      name: "记忆超过 0 条了：多出来的 Tovix 看不到目录，去记忆页删掉几条用不上的，打开记忆页",
    });

  it("shows the memory over its limit on home, opening the memory page", async () => {
    await dev("/__dev/space", "POST", { assistant: { projectId: null }, memoryMax: 0 });
    await open("/?appearance=light");
    await notice().click();
    await page.getByRole("heading", { name: "记忆", level: 1 }).waitFor();
  });

  it("shows it in the main chat, and a new chat's starters go into the draft once each", async () => {
    await dev("/__dev/space", "POST", { memoryMax: 0 });
    const { deskProjectId } = await dev<{ deskProjectId: string }>("/__dev/space");
    await open(`/?appearance=light&page=chat&project=${deskProjectId}`);
    await page.getByRole("button", { name: "Tovix，对话菜单" }).waitFor();
    await notice().waitFor();

    await page.getByRole("button", { name: "新对话" }).first().click();
    await page.getByText("今天想让它办点什么？").waitFor();
    const chip = page.getByRole("button", { name: "写周报" });
    expect(await chip.getAttribute("title")).toBe("帮我写这周的周报");
    await chip.click();
    await chip.click();
    const box = page.getByRole("textbox", { name: "输入框" });
    expect(await box.inputValue()).toBe("帮我写这周的周报");
    await page.getByRole("button", { name: "整理发票" }).click();
    expect(await box.inputValue()).toBe("帮我写这周的周报\n帮我把这个月的发票整理一下");
    await page.screenshot({ path: artefactPath("chat-starters-light.png") });
  });
});

describe("board", () => {
  it("crosses out a reminder, undoes it, and asks before a future one", async () => {
    await open("/?rail=board");
    await page.getByRole("tab", { name: "你记的 2" }).click();
    const past = page.locator(".board-card").filter({ hasText: "给妈妈打电话" });
    await past.waitFor();
    // The tab's thumb slides to its place first.
    await page.waitForTimeout(400);
    await page.screenshot({ path: artefactPath("board.png") });

    await past.getByRole("button", { name: "办完了" }).click();
    await expect.poll(() => past.count()).toBe(0);
    await page.getByText("已划掉「给妈妈打电话」").waitFor();
    await page.getByRole("button", { name: "撤销" }).click();
    await past.waitFor();
    await page.waitForTimeout(5500);
    expect(await requests("DELETE", "/api/space/schedules/")).toEqual([]);

    const future = page.locator(".board-card").filter({ hasText: "交房租" });
    await future.getByRole("button", { name: "办完了" }).click();
    const ask = page.getByRole("dialog");
    await ask.getByText("「交房租」还没到点，划掉就不再提醒你。").waitFor();
    await ask.getByRole("button", { name: "划掉" }).click();
    await expect.poll(() => future.count()).toBe(0);
    await expect
      .poll(async () => (await requests("DELETE", "/api/space/schedules/")).length, { timeout: 8000 })
      .toBe(1);
    await page.getByRole("tab", { name: "你记的 1" }).waitFor();
  });
});

describe("tray flyout", () => {
  it("shows the counts, resets the board when shown again, and switches autostart", async () => {
    await page.setViewportSize({ width: 340, height: 508 });
    await open("/#tray", { label: "tray" });
    await page.getByText("2 件等你拍板").waitFor();
    const waitingTab = page.getByRole("tab", { name: "等你 2" });
    await expect.poll(() => waitingTab.getAttribute("aria-selected")).toBe("true");
    await page.getByRole("tab", { name: /^做完/ }).click();
    await page.evaluate(() => (window as unknown as ProgramWindow).__emit("flyout-shown", null));
    await expect.poll(() => waitingTab.getAttribute("aria-selected")).toBe("true");

    await page.getByRole("button", { name: "更多" }).click();
    const item = page.getByRole("menuitemradio", { name: "开机自动打开" });
    expect(await item.getAttribute("aria-checked")).toBe("false");
    await page.screenshot({ path: artefactPath("tray.png") });
    await item.click();
    await page.getByRole("button", { name: "更多" }).click();
    await expect.poll(() => item.getAttribute("aria-checked")).toBe("true");
    const commands = await page.evaluate(() => (window as unknown as ProgramWindow).__commands.map(([c]) => c));
    expect(commands.filter((c) => c.startsWith("plugin:autostart|"))).toEqual([
      "plugin:autostart|is_enabled",
      "plugin:autostart|enable",
      "plugin:autostart|is_enabled",
    ]);
  });
});
