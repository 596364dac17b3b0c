// The mail page in Chromium against devcloud, with the stand-in for the
// program's side of the bridge and its mail store: the unified inbox,
// reading, stars, flags, moves, drafting with the assistant and sending,
// connecting a mailbox by its code, keyboard use and what a changed owner
// or a refused request shows.
import { describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath } from "./browser";
import { fakeProgram, type FakeMail, type FakeMessage, type ProgramWindow } from "./shim";
import { devControl, pagePerTest } from "./harness";

let page: Page;
const cloud = inject("mailCloud");

const dev = devControl(cloud);

// A 48 x 32 checked PNG.
const PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAADAAAAAgCAIAAADbtmxLAAAARElEQVR42mP4hANY59/AimitnmHUQaMOGnXQiHPQQFmMS/2og0YdNOqgkeeg0ZJ61EGjDhp10Gh7aLTqGHXQqINGuIMAptMIxNagESgAAAAASUVORK5CYII=";
const NOW = Math.floor(Date.now() / 1000);

// Two accounts, 250 messages (the newest first), one with inline images, one held draft.
function store(): FakeMail {
  const messages: FakeMessage[] = Array.from({ length: 250 }, (_, i) => ({
    id: i + 1,
    account: i % 2 ? "a2" : "a1",
    role: "inbox",
    from: `发件人${i + 1} <s${i + 1}@example.com>`,
    fromAddr: `s${i + 1}@example.com`,
    to: "me@qq.com",
    subject: `第 ${i + 1} 封信`,
    snippet: `这是第 ${i + 1} 封信的开头`,
    at: NOW - 600 - i * 3600,
    seen: i > 5,
    star: false,
    color: 0,
    messageId: `<m${i + 1}@example.com>`,
  }));
  Object.assign(messages[0], { from: "王老师 <wang@school.example>", fromAddr: "wang@school.example" });
  Object.assign(messages[0], { subject: "下周的课表", snippet: "课表见图" });
  Object.assign(messages[2], { junk: true, subject: "本周优惠" });
  return {
    owner: "o1",
    accounts: [
      { id: "a1", address: "me@qq.com", label: "个人", color: "#2E8F58", status: "ok" },
      { id: "a2", address: "work@163.com", label: "工作", color: "#7E52C8", status: "reauth", error: "授权过期了" },
    ],
    roles: ["inbox", "sent", "archive", "junk", "trash"]
      .map((role) => ({ account: "a1", role }))
      .concat(["inbox", "sent", "archive"].map((role) => ({ account: "a2", role }))),
    messages,
    bodies: {
      "1": {
        text: "同学们好：\n\n下周的课表如下图。\n",
        html: `<p>下周的课表如下图。</p><img src="${PNG}"><img src="https://tracker.example/t.gif">`,
        attachments: [{ name: "课表.xlsx" }],
      },
    },
    judgements: [{ account: "a1", messageId: "<m1@example.com>", important: true, gist: "老师发来下周课表" }],
    drafts: [{ id: "held", account: "a1", to: "x@example.com", subject: "报名表", body: "附上", uncertain: true }],
  };
}

async function openMail(mail: FakeMail | null = store(), windows?: Record<string, string>) {
  await page.addInitScript(fakeProgram, mail ? { mail, windows } : {});
  await page.goto(`${cloud}/?rail=mail`);
}

const mailOf = () => page.evaluate(() => (window as unknown as ProgramWindow).__mail!);
const list = () => page.getByRole("group", { name: "信" });
const rows = () => list().locator(".mail-row-open");
const reader = () => page.locator(".mail-read");
const toolbar = () => page.getByRole("toolbar", { name: "这封信" });
const toast = (text: string | RegExp) => page.locator(".toast", { hasText: text });

pagePerTest(
  cloud,
  (t) => {
    ({ page } = t);
  },
  { viewport: { width: 1280, height: 820 }, shim: null },
);

describe("mail page", () => {
  it("reads the unified inbox, stars, flags and moves, and replies with the assistant's draft", async () => {
    await openMail();
    await page.getByRole("heading", { name: "全部邮箱" }).waitFor();
    await expect.poll(() => rows().count()).toBe(100);
    expect(await list().locator(".mail-group").allInnerTexts()).toEqual(["要紧的", "其余"]);
    await expect.poll(() => rows().first().innerText()).toContain("老师发来下周课表");
    await page.getByRole("button", { name: "更早的信" }).click();
    await expect.poll(() => rows().count()).toBe(200);
    const side = page.getByRole("navigation", { name: "邮箱" });
    expect(await side.innerText()).toContain("6 封没读");
    expect(await side.innerText()).toContain("要重新授权");
    expect(await side.innerText()).toContain("授权过期了");

    await rows().first().click();
    await reader().getByRole("heading", { name: "下周的课表" }).waitFor();
    await reader().getByText("下周的课表如下图。").waitFor();
    const images = reader().locator(".mail-images img");
    expect(await images.evaluateAll((els) => els.map((e) => (e as HTMLImageElement).src.slice(0, 22)))).toEqual([
      "data:image/png;base64,",
    ]);
    expect(await reader().innerText()).toContain("XLSX");
    for (const scheme of ["light", "dark"] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: artefactPath(`mail-reading-${scheme}.png`), animations: "disabled" });
    }
    await page.emulateMedia({ colorScheme: "light" });

    await toolbar().getByRole("button", { name: "加星标" }).click();
    await toolbar().getByRole("button", { name: "去掉星标" }).waitFor();
    await toolbar().getByRole("button", { name: "旗子颜色" }).click();
    await page.getByRole("menuitemradio", { name: "绿" }).click();
    await rows().first().getByRole("img", { name: "绿色旗子" }).waitFor();
    await expect.poll(async () => (await mailOf()).messages[0]).toMatchObject({ star: true, color: 4 });

    await toolbar().getByRole("button", { name: "归档" }).click();
    await reader().getByRole("heading", { name: "第 2 封信" }).waitFor();
    expect(await rows().first().innerText()).not.toContain("下周的课表");
    await expect.poll(async () => (await mailOf()).messages[0].role).toBe("archive");

    await reader().getByRole("button", { name: "让 Tovix 起草" }).click();
    await page.getByText("Tovix 起草的，你可以直接改").waitFor();
    const body = page.getByRole("textbox", { name: "正文" });
    await expect.poll(() => body.inputValue()).toContain("收到，我周五前给您答复。");
    expect(await page.getByLabel("主题").inputValue()).toBe("Re: 第 2 封信");
    expect(await page.getByLabel("收件人").inputValue()).toBe("s2@example.com");
    await page.getByText("写了回信的正文").waitFor();
    await page.screenshot({ path: artefactPath("mail-drafted.png"), animations: "disabled" });
    const asked = (await dev<{ assistCalls: Record<string, unknown>[] }>("/__dev/mail")).assistCalls;
    expect(asked).toHaveLength(1);
    expect(asked[0]).toMatchObject({ say: "请帮我起草这封邮件的回信", message: { subject: "第 2 封信" }, history: [] });
    await page.getByRole("button", { name: "发送", exact: true }).click();
    await toast("回信已发送").waitFor();
    const sent = (await mailOf()).sent!;
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ to: "s2@example.com", replyTo: 2, tovixDrafted: true, expectedOwner: "o1" });
    expect(sent[0].draftId).toMatch(/^d\d+$/);
  });

  it("takes back a refused mark, warns after a send without a Sent copy, and pauses a held draft", async () => {
    await openMail();
    await rows().nth(1).click();
    await page.evaluate(() => {
      (window as unknown as ProgramWindow).__mail!.fail = {
        mark: { ok: false, code: "server", error: "服务器不让改" },
      };
    });
    await toolbar().getByRole("button", { name: "加星标" }).click();
    await toast("服务器不让改").waitFor();
    await toolbar().getByRole("button", { name: "加星标" }).waitFor();

    await page.evaluate(() => {
      (window as unknown as ProgramWindow).__mail!.savedToSent = false;
    });
    await page.getByRole("button", { name: "写邮件" }).click();
    await page.getByLabel("收件人").fill("friend@example.com");
    await page.getByRole("textbox", { name: "正文" }).fill("周末见");
    await page.getByRole("button", { name: "发送", exact: true }).click();
    await toast("邮件已发送，但没能保存到已发送文件夹，请勿重发。").waitFor();

    await page.getByRole("navigation", { name: "邮箱" }).getByRole("button", { name: "草稿" }).first().click();
    await page.getByRole("heading", { name: "个人的草稿" }).waitFor();
    await page.getByText("可能已发送，请先核对").click();
    await page.getByText("可能已经发出去了，先看已发送。为避免重复发送，这份草稿已暂停发送。").waitFor();
    expect(await page.getByRole("button", { name: "发送", exact: true }).isDisabled()).toBe(true);
  });

  it("moves through the list by keyboard and fails drafting once the owner changed", async () => {
    await openMail();
    await rows().first().focus();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await reader().getByRole("heading", { name: "本周优惠" }).waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent ?? "")).toContain("本周优惠");
    await page.keyboard.press("ArrowUp");
    await reader().getByRole("heading", { name: "第 2 封信" }).waitFor();

    await page.evaluate(() => {
      (window as unknown as ProgramWindow).__mail!.owner = "o2";
    });
    await reader().getByRole("button", { name: "让 Tovix 起草" }).click();
    await toast("登录已改变，请重新打开邮箱").waitFor();
    expect((await dev<{ assistCalls: unknown[] }>("/__dev/mail")).assistCalls).toEqual([]);
    await page.getByText("挑一封信，在这里看。").waitFor();
    const stale = await page.evaluate(
      () =>
        (window as unknown as ProgramWindow).__commands.filter(
          ([cmd, args]) =>
            cmd === "mail_command" && (args as { request: { expectedOwner?: string } }).request.expectedOwner,
        ).length,
    );
    expect(stale).toBeGreaterThan(0);
  });

  it("asks about a message in a chat kept nowhere, and sends the overview's words to the assistant's chat", async () => {
    await openMail();
    await rows().nth(1).click();
    await reader().getByRole("button", { name: "问 Tovix 这封邮件……" }).click();
    const ask = page.getByRole("region", { name: "问 Tovix 这封邮件" });
    await ask.getByText("不保存，关掉就没了").waitFor();
    await ask.getByRole("textbox").fill("这封要紧吗");
    await ask.getByRole("textbox").press("Enter");
    await ask.getByText("写好了，你看看。").waitFor();
    const asked = (await dev<{ assistCalls: Record<string, unknown>[] }>("/__dev/mail")).assistCalls;
    expect(asked).toEqual([
      expect.objectContaining({ say: "这封要紧吗", message: expect.objectContaining({ subject: "第 2 封信" }) }),
    ]);
    await ask.getByRole("button", { name: "收起，这几句就没了" }).click();
    await ask.waitFor({ state: "detached" });
    expect(await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]))).not.toContain(
      "这封要紧吗",
    );

    await reader().getByRole("button", { name: "‹ 邮箱" }).click();
    await page.getByRole("button", { name: "展开对话框" }).click();
    await page.getByRole("textbox", { name: "跟 Tovix 说邮箱的事" }).fill("帮我看看今天的信");
    await page.getByRole("textbox", { name: "跟 Tovix 说邮箱的事" }).press("Enter");
    const desk = (await dev<{ deskProjectId: string }>("/__dev/space")).deskProjectId;
    await expect
      .poll(async () =>
        (await dev<{ path: string; body: string }[]>("/__dev/requests?method=POST"))
          .filter((r) => r.path.startsWith("/api/space/chat"))
          .map((r) => [r.path, JSON.parse(r.body || "{}").text]),
      )
      .toEqual([[`/api/space/chat?project=${desk}`, "（在邮箱总览里问的）帮我看看今天的信"]]);
    await page.locator(".msg.you", { hasText: "帮我看看今天的信" }).waitFor();
  });

  it("changes an account's label and colour, and disconnects it after asking", async () => {
    await dev("/__dev/mail", "POST", {
      accounts: [{ id: "a1", address: "me@qq.com", label: "个人", color: "#2E8F58" }],
    });
    await openMail();
    const settings = page.getByRole("button", { name: "个人：标签、颜色与连接" });
    await settings.click();
    const dialog = page.getByRole("dialog", { name: "个人：标签、颜色与连接" });
    await dialog.getByLabel("标签").fill("家里");
    await dialog.getByRole("radio", { name: "橙" }).click();
    await dialog.getByRole("button", { name: "保存" }).click();
    await dialog.waitFor({ state: "detached" });
    expect((await dev<{ accounts: unknown[] }>("/__dev/mail")).accounts).toEqual([
      expect.objectContaining({ id: "a1", label: "家里", color: "#D9731F" }),
    ]);
    await settings.click();
    await dialog.getByRole("button", { name: "断开邮箱" }).click();
    await dialog.getByRole("button", { name: "取消" }).click();
    await dialog.getByRole("button", { name: "断开邮箱" }).click();
    await dialog.getByRole("button", { name: "确认断开" }).click();
    await dialog.waitFor({ state: "detached" });
    expect((await dev<{ accounts: unknown[] }>("/__dev/mail")).accounts).toEqual([]);
  });

  it("connects a mailbox by its code, keeping the code out of storage", async () => {
    await openMail({ ...store(), accounts: [], messages: [], drafts: [] });
    const first = page.getByRole("button", { name: "连接第一个邮箱" });
    await first.click();
    const dialog = page.getByRole("dialog", { name: "连接邮箱" });
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => first.evaluate((el) => el === document.activeElement)).toBe(true);

    await first.click();
    expect(await dialog.getByRole("button", { name: "识别邮箱" }).isDisabled()).toBe(true);
    await dialog.getByLabel("邮箱地址").fill("me@qq.com");
    await dialog.getByRole("button", { name: "识别邮箱" }).click();
    await dialog.getByRole("button", { name: "打开邮箱设置" }).waitFor();
    await dialog.getByLabel("标签").fill("个人");
    const code = dialog.getByLabel("授权码，不是登录密码");
    await code.fill("wrong-code");
    await dialog.getByRole("button", { name: "连接", exact: true }).click();
    await dialog.getByText("邮箱没登上：授权码不对").waitFor();
    expect(await code.inputValue()).toBe("");
    await dialog.getByLabel("IMAP 服务器").waitFor();
    await dialog.getByLabel("IMAP 服务器").fill("imap.qq.com");
    await dialog.getByLabel("SMTP 服务器").fill("smtp.qq.com");
    await page.screenshot({ path: artefactPath("mail-connect.png"), animations: "disabled" });
    await code.fill("c0de-secret");
    await dialog.getByRole("button", { name: "连接", exact: true }).click();
    await dialog.waitFor({ state: "detached" });

    const accounts = (await dev<{ accounts: Record<string, unknown>[] }>("/__dev/mail")).accounts;
    expect(accounts).toEqual([expect.objectContaining({ address: "me@qq.com", label: "个人", color: "#3B6FD8" })]);
    const refreshed = await page.evaluate(() =>
      (window as unknown as ProgramWindow).__commands.some(
        ([cmd, args]) =>
          cmd === "mail_command" && (args as { request: { cmd: string; reconnected?: boolean } }).request.reconnected,
      ),
    );
    expect(refreshed).toBe(true);
    const stored = await page.evaluate(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
    expect(stored).not.toContain("c0de-secret");
  });

  it.each([
    ["tovix://mail-oauth?code=ok&state={state}", null],
    ["http://localhost/mail-oauth?code=ok&state={state}", null],
    ["https://evil.example/mail-oauth?code=ok&state={state}", "授权回来的地址不对，请重新连接"],
    ["tovix://mail-oauth.evil?code=ok&state={state}", "授权回来的地址不对，请重新连接"],
    ["tovix://mail-oauth?code=ok&state=forged", "授权已过期，请重新连接"],
  ])("signs in to Outlook through the program's window ending on %s", async (back, failure) => {
    await dev("/__dev/mail", "POST", { microsoft: true });
    await openMail({ ...store(), accounts: [], messages: [], drafts: [] }, { mail_auth: back });
    await page.getByRole("button", { name: "连接第一个邮箱" }).click();
    const dialog = page.getByRole("dialog", { name: "连接邮箱" });
    await dialog.getByLabel("邮箱地址").fill("me@outlook.com");
    await dialog.getByRole("button", { name: "识别邮箱" }).click();
    await dialog.getByRole("button", { name: "用 Outlook 登录" }).click();
    if (failure) await dialog.getByText(failure).waitFor();
    else await dialog.waitFor({ state: "detached" });
    const accounts = (await dev<{ accounts: { address: string }[] }>("/__dev/mail")).accounts;
    expect(accounts.map((a) => a.address)).toEqual(failure ? [] : ["me@outlook.com"]);
  });

  it("says where mail opens when the page runs in a browser", async () => {
    await page.goto(`${cloud}/?rail=mail`);
    await page.getByText("请在 Tovix App 里打开邮箱").waitFor();
  });
});
