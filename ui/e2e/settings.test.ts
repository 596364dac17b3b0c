// The account page in Chromium against devcloud: the sessions list, ending a
// second session through the password prompt, changing the password (every
// session ends) and what stays in the page's storage afterwards.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { artefactPath, launchChromium } from "./browser";

const LOGIN = { email: "test@tovix.test", password: "tovix-test" };
const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120";
let browser: Browser;
let context: BrowserContext;
let page: Page;
let pageErrors: string[];

async function dev<T>(method: string, path: string): Promise<T> {
  const res = await fetch(`${inject("settingsCloud")}${path}`, { method });
  expect(res.status, `${method} ${path}`).toBe(200);
  return (await res.json()) as T;
}
const sessionCount = async () => (await dev<unknown[]>("GET", "/__dev/sessions")).length;

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  await dev("POST", "/__dev/reset");
  await context?.close();
  context = await browser.newContext({ viewport: { width: 1280, height: 860 }, locale: "zh-CN" });
  page = await context.newPage();
  page.setDefaultTimeout(8000);
  pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  return () => expect(pageErrors).toEqual([]);
});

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
