// The account page in Chromium against devcloud: the sessions list, ending a
// second session through the password prompt, changing the password (every
// session ends) and what stays in the page's storage afterwards.
import { describe, expect, inject, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { artefactPath } from "./browser";
import { pagePerTest } from "./harness";
import { fakeProgram, type ProgramWindow, type ShimOptions } from "./shim";

const LOGIN = { email: "test@tovix.test", password: "tovix-test" };
const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120";
let context: BrowserContext;
let page: Page;

async function dev<T>(method: string, path: string): Promise<T> {
  const res = await fetch(`${inject("settingsCloud")}${path}`, { method });
  expect(res.status, `${method} ${path}`).toBe(200);
  return (await res.json()) as T;
}
const sessionCount = async () => (await dev<unknown[]>("GET", "/__dev/sessions")).length;

pagePerTest(
  inject("settingsCloud"),
  (t) => {
    ({ context, page } = t);
  },
  { viewport: { width: 1280, height: 860 }, shim: null },
);

// Signs this browser in, and a second device (a Windows browser) beside it.
async function openAccountPage() {
  const mine = await context.request.post(`${inject("settingsCloud")}/api/auth/login`, { data: LOGIN });
  expect(mine.status()).toBe(200);
  const other = await fetch(`${inject("settingsCloud")}/api/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json", "user-agent": WINDOWS_UA },
    body: JSON.stringify(LOGIN),
  });
  expect(other.status).toBe(200);
  await page.goto(inject("settingsCloud"));
  await page.getByRole("button", { name: /^账号与设置/ }).click();
  await page.getByRole("menuitem", { name: "账号" }).click();
  await page.getByRole("heading", { name: "账号", exact: true }).waitFor();
  await page.getByText("2 台").waitFor();
}

async function openSettingsPage() {
  const mine = await context.request.post(`${inject("settingsCloud")}/api/auth/login`, { data: LOGIN });
  expect(mine.status()).toBe(200);
  await page.goto(inject("settingsCloud"));
  await page.getByRole("button", { name: /^账号与设置/ }).click();
  await page.getByRole("menuitem", { name: "设置" }).click();
}

// Nothing typed into a dialog may stay in web storage.
async function storedText(): Promise<string> {
  return page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
}

describe("account page", () => {
  it("lists this computer, ends the other session through the prompt, and looks right", async () => {
    await openAccountPage();
    const here = page.locator(".settings-row", { hasText: "这台" });
    await expect.poll(() => here.innerText()).toContain("Linux 电脑");
    for (const scheme of ["light", "dark"] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: artefactPath(`settings-account-${scheme}.png`), animations: "disabled" });
    }
    await page.emulateMedia({ colorScheme: "light" });

    const end = page.getByRole("button", { name: "登出「Windows 电脑」" });
    await end.click();
    let prompt = page.getByRole("dialog", { name: "登出「Windows 电脑」？" });
    const field = prompt.getByLabel("账号密码");
    expect(await field.getAttribute("type")).toBe("password");
    expect(await field.getAttribute("autocomplete")).toBe("current-password");
    await field.fill("not-the-password");
    await field.press("Enter");
    await prompt.getByText("密码不对").waitFor();
    expect(await sessionCount()).toBe(2);
    await page.keyboard.press("Escape");
    await prompt.waitFor({ state: "detached" });

    await end.click();
    prompt = page.getByRole("dialog", { name: "登出「Windows 电脑」？" });
    expect(await prompt.getByLabel("账号密码").inputValue()).toBe("");
    await prompt.getByLabel("账号密码").fill(LOGIN.password);
    await prompt.getByLabel("账号密码").press("Enter");
    await prompt.waitFor({ state: "detached" });
    await page.getByText("1 台").waitFor();
    expect(await sessionCount()).toBe(1);
    expect(await page.getByRole("button", { name: "退出其他设备" }).count()).toBe(0);
    expect(await storedText()).not.toContain(LOGIN.password);
  });

  it("changes the password, which ends every session and goes back to sign-in", async () => {
    await openAccountPage();
    await page.getByRole("button", { name: "改密码" }).click();
    const dialog = page.getByRole("dialog", { name: "改密码" });
    await dialog.getByLabel("现在的密码").fill(LOGIN.password);
    await dialog.getByLabel("新密码，至少 8 位").fill("brand-new-pass");
    expect(await dialog.getByLabel("新密码，至少 8 位").getAttribute("autocomplete")).toBe("new-password");
    await dialog.getByLabel("新密码，至少 8 位").press("Enter");
    await page.getByRole("heading", { name: "登录或注册" }).waitFor();
    expect(await sessionCount()).toBe(0);
    const text = await storedText();
    expect(text).not.toContain("brand-new-pass");
    expect(text).not.toContain(LOGIN.password);
  });

  it("deletes a file and clears the edit copies from the storage section", async () => {
    await openSettingsPage();
    const storage = page.locator("#storage");
    await storage.getByRole("progressbar", { name: "存储用了多少" }).waitFor();
    await storage.getByText("笔记.txt").scrollIntoViewIfNeeded();
    for (const scheme of ["light", "dark"] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: artefactPath(`settings-storage-${scheme}.png`), animations: "disabled" });
    }
    await page.emulateMedia({ colorScheme: "light" });

    await storage.getByRole("button", { name: "删掉：笔记.txt" }).click();
    const ask = page.getByRole("dialog", { name: "删掉？" });
    await ask.getByText("删掉「笔记.txt」（13 B）？删了找不回。").waitFor();
    await ask.getByRole("button", { name: "删除" }).click();
    await page.getByText("「笔记.txt」删掉了").waitFor();
    await storage.getByText("笔记.txt").waitFor({ state: "detached" });

    await storage.getByRole("button", { name: "清掉：改文件前留的副本" }).click();
    await page.getByRole("dialog", { name: "清掉？" }).getByRole("button", { name: "清掉" }).click();
    await page.getByText("改文件前留的副本清掉了").waitFor();
    await storage.getByText("改文件前留的副本").waitFor({ state: "detached" });
  });

  it("sets own quiet hours in the notification sheet", async () => {
    await openSettingsPage();
    await page.getByRole("button", { name: /^提醒方式/ }).click();
    const sheet = page.getByRole("dialog", { name: "提醒方式" });
    await sheet.getByText("现在按你的作息：23:30–07:30").waitFor();
    await sheet.getByRole("button", { name: "自己设安静时段" }).click();
    await sheet.getByText("工作日 23:30–07:30 · 周末 23:30–07:30").waitFor();
    await sheet.getByLabel("工作日开始").selectOption({ label: "22:00" });
    await sheet.getByText("工作日 22:00–07:30 · 周末 23:30–07:30").waitFor();
    await page.screenshot({ path: artefactPath("settings-notify-light.png"), animations: "disabled" });
    const saved = await (await context.request.get(`${inject("settingsCloud")}/api/space/defaults`)).json();
    expect(saved.notify.quiet).toMatchObject({ mode: "on", weekday: "22:00-07:30", weekend: "23:30-07:30" });
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached" });
  });

  it("takes an archived folder back from the archive block", async () => {
    const base = inject("settingsCloud");
    expect((await context.request.post(`${base}/api/auth/login`, { data: LOGIN })).status()).toBe(200);
    const folders = await (await context.request.get(`${base}/api/space/projects`)).json();
    const folder = folders.items.find((f: { kind: string }) => f.kind === "project") as { id: string; name: string };
    expect((await context.request.post(`${base}/api/space/projects/${folder.id}/archive`)).status()).toBe(200);
    await page.goto(`${base}/?rail=projects`);
    await page.getByRole("button", { name: "已归档" }).click();
    await page.getByRole("button", { name: `拿回来「${folder.name}」` }).click();
    await page.getByText(`「${folder.name}」拿回来了`).waitFor();
    await page.getByText("没有归档的").waitFor();
    const archived = await (await context.request.get(`${base}/api/space/projects?archived=true`)).json();
    expect(archived.items).toEqual([]);
  });
});

describe("settings page", () => {
  const base = () => inject("settingsCloud");
  const region = (name: string) => page.getByRole("region", { name, exact: true });
  const SECTIONS = ["你的助手", "功能", "外观", "声音", "这台电脑", "通知", "存储", "隐私", "关于"];

  // Signs in and opens the settings page inside the stand-in program.
  async function openInApp(options: ShimOptions = {}) {
    expect((await context.request.post(`${base()}/api/auth/login`, { data: LOGIN })).status()).toBe(200);
    await page.addInitScript(fakeProgram, options);
    await page.goto(`${base()}/?rail=settings`);
    await region("关于").getByText("1.0.9").waitFor();
  }
  const commands = () => page.evaluate(() => (window as unknown as ProgramWindow).__commands);

  it("reaches every section by keyboard and renames the assistant", async () => {
    await openInApp();
    await page.screenshot({ path: artefactPath("settings-page-top.png"), animations: "disabled" });
    const visited = new Set<string>();
    await page.getByRole("button", { name: "账号…" }).focus();
    for (let i = 0; i < 120 && visited.size < SECTIONS.length; i++) {
      await page.keyboard.press("Tab");
      const at = await page.evaluate(() => document.activeElement?.closest("section[aria-label], [role=region]"));
      const name = await page.evaluate(
        () =>
          document.activeElement?.closest("[aria-label][id], section[aria-label]")?.getAttribute("aria-label") ?? "",
      );
      if (at !== null && name) visited.add(name);
    }
    expect([...visited].sort()).toEqual([...SECTIONS].sort());

    const name = region("你的助手").getByRole("textbox", { name: "名字" });
    await name.fill("小助");
    await name.press("Enter");
    await expect
      .poll(async () => (await (await context.request.get(`${base()}/api/space/tovix`)).json()).name)
      .toBe("小助");
    expect(await name.evaluate((e) => e === document.activeElement)).toBe(false);
  });

  it("pages the approvals log and filters it by kind", async () => {
    await openInApp();
    await region("你的助手")
      .getByRole("button", { name: /^我批过的/ })
      .click();
    const sheet = page.getByRole("dialog", { name: "我批过的" });
    await sheet.getByText("这 90 天批准的花钱卡合计 ¥187.50（卡上写的数）").waitFor();
    const rows = sheet.locator(".decisions-list > li");
    await expect.poll(() => rows.count()).toBe(50);
    await sheet.getByRole("button", { name: "再看更早批过的" }).click();
    await expect.poll(() => rows.count()).toBe(60);
    expect(await sheet.getByRole("button", { name: "再看更早批过的" }).count()).toBe(0);
    await sheet.getByRole("tab", { name: "花钱" }).click();
    await expect.poll(() => rows.count()).toBe(20);
    await sheet.getByRole("tab", { name: "全部" }).click();
    await expect.poll(() => rows.count()).toBe(50);
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached" });
  });

  it("switches to the dark theme and another accent", async () => {
    await openInApp();
    const look = region("外观");
    await look.scrollIntoViewIfNeeded();
    await page.screenshot({ path: artefactPath("settings-page-before.png"), animations: "disabled" });
    await look.getByRole("tab", { name: "深色" }).click();
    await look.getByRole("button", { name: "青绿" }).click();
    expect(
      await page.evaluate(() => [
        document.documentElement.getAttribute("appearance"),
        document.documentElement.getAttribute("accent"),
      ]),
    ).toEqual(["dark", "teal"]);
    expect(await look.getByRole("button", { name: "青绿" }).getAttribute("aria-pressed")).toBe("true");
    await look.getByText("青绿", { exact: true }).waitFor();
    await page.screenshot({ path: artefactPath("settings-page-dark-teal.png"), animations: "disabled" });
    await page.reload();
    expect(await page.evaluate(() => document.documentElement.getAttribute("accent"))).toBe("teal");
  });

  it("asks before a shorter retention that would remove chats, then saves it", async () => {
    await openInApp();
    const reply = await fetch(`${base()}/__dev/reply`, {
      method: "POST",
      body: JSON.stringify({
        method: "GET",
        path: "/api/space/chats/stale",
        body: { count: 2, oldest: { at: 1_780_000_000, title: "旧账" } },
      }),
    });
    expect(reply.status).toBe(200);
    const privacy = region("隐私");
    await privacy.getByRole("tab", { name: "7 天" }).click();
    const ask = page.getByRole("dialog", { name: "改成 7 天？" });
    await ask.getByText(/下次清理会删掉 2 条对话（最早的是 \d+ 月 \d+ 日的「旧账」）/).waitFor();
    await ask.getByRole("button", { name: "改成 7 天" }).click();
    await expect
      .poll(
        async () => (await (await context.request.get(`${base()}/api/space/defaults`)).json()).defaults.chat_ttl_days,
      )
      .toBe(7);
    await expect.poll(() => privacy.getByRole("tab", { name: "7 天" }).getAttribute("aria-selected")).toBe("true");
  });

  it("exports through the password prompt into tovix-export.zip and keeps no password", async () => {
    await openInApp();
    await region("隐私").getByRole("button", { name: "导出" }).click();
    const prompt = page.getByRole("dialog", { name: "导出我的数据" });
    await prompt.getByLabel("账号密码").fill("wrong-password");
    await prompt.getByLabel("账号密码").press("Enter");
    await prompt.getByText("密码或验证码不对").waitFor();
    await prompt.getByLabel("账号密码").fill(LOGIN.password);
    const download = page.waitForEvent("download");
    await prompt.getByLabel("账号密码").press("Enter");
    expect((await download).suggestedFilename()).toBe("tovix-export.zip");
    await prompt.waitFor({ state: "detached" });
    expect(await storedText()).not.toContain(LOGIN.password);
  });

  it("shows the licences, checks for updates and switches starting with the computer", async () => {
    await openInApp({ update: null });
    const about = region("关于");
    await about.getByRole("button", { name: "看看开源许可" }).click();
    const licences = page.getByRole("dialog", { name: "开源许可" });
    await expect.poll(() => licences.getByLabel("许可证全文").innerText()).toMatch(/react/i);
    await page.keyboard.press("Escape");
    await about.getByRole("button", { name: "检查更新…" }).click();
    await page.getByText("没查成：这个版本还没有「检查更新」功能").waitFor();

    const computer = region("这台电脑");
    const autostart = computer.getByRole("switch", { name: "开机自启" });
    await autostart.click();
    await expect.poll(() => autostart.getAttribute("aria-checked")).toBe("true");
    await computer.getByRole("slider", { name: "桌宠大小" }).fill("160");
    const sent = (await commands()).filter(([c]) => c === "plugin:autostart|enable" || c === "pet_prefs_set");
    expect(sent).toEqual([
      ["plugin:autostart|enable", {}],
      ["pet_prefs_set", { prefs: { on: true, top: false, size: 160, paused: false } }],
    ]);
  });

  it("scrolls to the pet settings on the program's go event and to storage from the space-full toast", async () => {
    await openInApp();
    const inView = (id: string) =>
      page.evaluate((id) => {
        const r = document.getElementById(id)!.getBoundingClientRect();
        return r.top >= 0 && r.top < window.innerHeight;
      }, id);
    expect(await inView("pet-settings")).toBe(false);
    await page.evaluate(() => (window as unknown as ProgramWindow).__emit("go", "settings"));
    await expect.poll(() => inView("pet-settings")).toBe(true);

    const full = await fetch(`${base()}/__dev/reply`, {
      method: "POST",
      body: JSON.stringify({ method: "POST", path: "/api/feedback", status: 507, body: { code: "space_full" } }),
    });
    expect(full.status).toBe(200);
    const about = region("关于");
    await about.getByRole("button", { name: "写一条" }).click();
    await about.getByRole("textbox", { name: "写给我们" }).fill("存不下了");
    await about.getByRole("button", { name: "发送" }).click();
    await page.getByRole("button", { name: "看看哪些占地方" }).click();
    await expect.poll(() => inView("storage")).toBe(true);
  });
});
