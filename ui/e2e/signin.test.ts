// The main window in Chromium against devcloud: signing in with a code,
// consent, the desk and its right panel, signing out; and a deep-link login
// approval with a stand-in for the program's side of the bridge.
import { describe, expect, inject, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { artefactPath } from "./browser";
import { pagePerTest } from "./harness";
import { fakeProgram, type ProgramWindow } from "./shim";

const CODE = "246810";
let context: BrowserContext;
let page: Page;

// The fields of devcloud's control answers that these tests read.
interface DevReply {
  id: string;
  link: string;
  status: string;
  consent?: { agreed?: boolean };
}

async function dev<T = DevReply>(method: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(`${inject("devcloud")}${path}`, {
    method,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  expect(res.status, `${method} ${path}`).toBe(200);
  return (await res.json()) as T;
}

pagePerTest(
  inject("devcloud"),
  (t) => {
    ({ context, page } = t);
  },
  { viewport: { width: 1400, height: 900 }, shim: null },
);

const heading = (name: string) => page.getByRole("heading", { name });

describe("sign-in to the desk", () => {
  it("signs in with an e-mail code, accepts consent, resizes the right panel and signs out", async () => {
    await dev("POST", "/__dev/space?account=test", {
      consent: {
        version: "2026-12",
        agreed: false,
        vendors: [{ name: "模型服务", where: "中国", what: "对话内容", why: "生成回答" }],
      },
    });
    await page.goto(inject("devServer"));
    await heading("登录或注册").waitFor();

    // The agreement comes first.
    await page.getByLabel("邮箱").fill("test@tovix.test");
    await page.getByRole("button", { name: "继续" }).click();
    await page.getByRole("alert").filter({ hasText: "先勾选同意《用户协议》和《隐私政策》" }).waitFor();
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.type)).toBe("checkbox");
    await page.getByRole("checkbox").check();
    await page.getByRole("button", { name: "继续" }).click();
    await heading("看一眼邮箱").waitFor();
    await page.getByText("验证码发到了 test@tovix.test，10 分钟内有效。").waitFor();

    // A wrong code shows the service's text and empties the cells; six right digits sign in.
    const cells = page.getByLabel("验证码");
    await cells.pressSequentially("111111");
    await page.getByRole("alert").filter({ hasText: "验证码不对" }).waitFor();
    expect(await cells.inputValue()).toBe("");
    await cells.pressSequentially(CODE);

    // Consent, then the desk.
    await heading("你的信息会交给这些 AI 服务").waitFor();
    await page.getByText("模型服务 · 中国").waitFor();
    await page.getByRole("button", { name: "同意并继续" }).click();
    await page.getByRole("navigation", { name: "地方" }).waitFor();
    expect((await dev("GET", "/__dev/space?account=test")).consent?.agreed ?? true).toBe(true);

    // The right panel: open the terminal, drag the handle left, then far right (closes it).
    await page.getByRole("button", { name: /，对话菜单$/ }).click();
    await page.getByRole("menuitemradio", { name: "终端" }).click();
    const panel = page.getByRole("region", { name: "终端" });
    await panel.getByText("$ ls").waitFor();
    const before = (await panel.boundingBox())!.width;
    const handle = page.getByRole("separator", { name: "拖动调整面板宽度，双击对半分" });
    const box = (await handle.boundingBox())!;
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 2, y);
    await page.mouse.down();
    await page.mouse.move(box.x - 60, y, { steps: 5 });
    await page.mouse.move(box.x - 120, y, { steps: 5 });
    await page.mouse.up();
    const after = (await panel.boundingBox())!.width;
    expect(after).toBeGreaterThan(before + 100);
    const saved = Number(await page.evaluate(() => localStorage.getItem("tovix.panelSplit")));
    expect(saved).toBeGreaterThan(0.3);
    expect(saved).toBeLessThan(0.5);
    await page.screenshot({ path: artefactPath("desk-right-panel.png") });

    const box2 = (await handle.boundingBox())!;
    await page.mouse.move(box2.x + 2, y);
    await page.mouse.down();
    await page.mouse.move(box2.x + 500, y, { steps: 8 });
    await page.mouse.up();
    await panel.waitFor({ state: "detached" });
    expect(Number(await page.evaluate(() => localStorage.getItem("tovix.panelSplit")))).toBe(saved);

    // Signing out goes back to the gate.
    await page.getByRole("button", { name: /^账号与设置/ }).click();
    await page.getByRole("menuitem", { name: "账号" }).click();
    await page.getByRole("button", { name: "退出登录" }).click();
    await page.getByRole("dialog", { name: "退出登录？" }).getByRole("button", { name: "退出登录" }).click();
    await heading("登录或注册").waitFor();
    expect(await dev("GET", "/__dev/sessions")).toEqual([]);
  });

  it("shows the frame for an unreachable server and a new account's phone binding", async () => {
    await dev("POST", "/__dev/reply", {
      method: "GET",
      path: "/api/auth/me",
      status: 404,
      body: { detail: "Not Found" },
    });
    await page.goto(inject("devServer"));
    await heading("连不上服务器").waitFor();
    await page.getByText("网络好了点「再试一次」").waitFor();
    await dev("DELETE", "/__dev/reply", { method: "GET", path: "/api/auth/me" });
    await page.getByRole("button", { name: "再试一次" }).click();
    await heading("登录或注册").waitFor();

    await page.getByRole("checkbox").check();
    await page.getByLabel("邮箱").fill("new@tovix.test");
    await page.getByRole("button", { name: "继续" }).click();
    await page.getByLabel("验证码").pressSequentially(CODE);
    await heading("绑一个手机号").waitFor();
    await page.getByLabel("第 3 步，共 4 步").waitFor();
    await page.getByLabel("手机号").fill("137 0013-7000");
    await page.getByRole("button", { name: "发验证码" }).click();
    await page.getByRole("button", { name: /^\d+ 秒$/ }).waitFor();
    await page.getByLabel("6 位验证码").fill(CODE);
    await page.getByRole("button", { name: "绑定" }).click();
    await heading("最后两件小事").waitFor();
    await page.getByPlaceholder("比如：小赵").fill("小赵");
    await page.getByRole("button", { name: "开始" }).click();
    await page.getByRole("navigation", { name: "地方" }).waitFor();
  });
});

describe("forgotten password, QR hand-off and merging", () => {
  it("resets a forgotten password by e-mail and signs in with the new one", async () => {
    await page.goto(inject("devServer"));
    await heading("登录或注册").waitFor();
    await page.getByRole("checkbox").check();
    await page.getByLabel("邮箱").fill("test@tovix.test");
    await page.getByRole("button", { name: "继续" }).click();
    await page.getByRole("button", { name: "用密码登录" }).click();
    await page.getByRole("button", { name: "忘记密码" }).click();
    await heading("重设密码").waitFor();
    await page.getByRole("button", { name: "发验证码" }).click();
    await page.getByRole("button", { name: /^\d+ 秒$/ }).waitFor();
    await page.getByLabel("6 位验证码").fill(CODE);
    await page.getByLabel("新密码，至少 8 位").fill("new-pass-1");
    await page.getByRole("button", { name: "重设并登录" }).click();
    await page.getByRole("navigation", { name: "地方" }).waitFor();
    const login = (password: string) =>
      fetch(`${inject("devcloud")}/api/auth/login`, {
        method: "POST",
        body: JSON.stringify({ email: "test@tovix.test", password }),
      }).then((r) => r.status);
    expect([await login("new-pass-1"), await login("tovix-test")]).toEqual([200, 401]);
  });

  it("signs in when the phone app approves the QR code", async () => {
    await page.goto(inject("devServer"));
    const qr = page.getByRole("img", { name: "登录二维码" });
    await qr.waitFor();
    await page.getByText("5 分钟内有效。").waitFor();
    // The image is a data: address; the hand-off is the newest one devcloud handed out.
    expect(await qr.getAttribute("src")).toMatch(/^data:image\/svg\+xml;base64,/);
    const handoffs = await dev<{ id: string; status: string }[]>("GET", "/__dev/handoffs");
    const id = handoffs.at(-1)!.id;
    expect(id).toHaveLength(22);
    await dev("POST", "/__dev/handoff/approve", { id, account: "other" });
    await page.getByRole("navigation", { name: "地方" }).waitFor();
    const me = await page.evaluate(() => fetch("/api/auth/me").then((r) => r.json()));
    expect(me.slug).toBe("other");
  });

  it("offers GitHub and Apple in the app and signs in with the ticket of the program's window", async () => {
    // The ticket devcloud's callback page hands the window.
    const callback = await fetch(`${inject("devcloud")}/api/auth/github/callback`, { redirect: "manual" });
    const ticket = new URL(callback.headers.get("location")!).searchParams.get("ticket")!;
    for (const scheme of ["light", "dark"] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.addInitScript(fakeProgram, { windows: { github_login: ticket } });
      await page.goto(inject("devServer"));
      await heading("登录或注册").waitFor();
      await page.getByRole("button", { name: "通过 Apple 登录" }).waitFor();
      await page.getByRole("button", { name: "用 GitHub 登录" }).waitFor();
      await page.screenshot({ path: artefactPath(`signin-providers-${scheme}.png`) });
    }
    // A window closed by hand: nothing happens; a ticket: signed in.
    await page.getByRole("checkbox").check();
    await page.getByRole("button", { name: "通过 Apple 登录" }).click();
    await expect
      .poll(() => page.evaluate(() => (window as unknown as ProgramWindow).__commands.map((c) => c[0])))
      .toContain("apple_login");
    await page.getByRole("button", { name: "用 GitHub 登录" }).click();
    await page.getByRole("navigation", { name: "地方" }).waitFor();
    const me = await page.evaluate(() => fetch("/api/auth/me").then((r) => r.json()));
    expect(me.slug).toBe("test");
  });

  it("merges a new e-mail account into the older account of the number it binds", async () => {
    // The number already has an account, made earlier on another device.
    const api = (path: string, body: unknown) =>
      fetch(`${inject("devcloud")}/api${path}`, { method: "POST", body: JSON.stringify(body) });
    await api("/auth/phone/code", { phone: "13400134000" });
    expect((await api("/auth/phone", { phone: "13400134000", code: CODE })).status).toBe(200);

    await page.goto(inject("devServer"));
    await page.getByRole("checkbox").check();
    await page.getByLabel("邮箱").fill("merge@tovix.test");
    await page.getByRole("button", { name: "继续" }).click();
    await page.getByLabel("验证码").pressSequentially(CODE);
    await heading("绑一个手机号").waitFor();
    await page.getByLabel("手机号").fill("134 0013 4000");
    await page.getByRole("button", { name: "发验证码" }).click();
    await page.getByLabel("6 位验证码").fill(CODE);
    await page.getByRole("button", { name: "绑定" }).click();
    const dialog = page.getByRole("dialog", { name: "这个手机号已经有账号了" });
    await dialog.getByText("合并成一个账号，留下「+86 13400134000」。").waitFor();
    await dialog.getByRole("button", { name: "合并" }).click();
    await page.getByRole("navigation", { name: "地方" }).waitFor();
    const me = await page.evaluate(() => fetch("/api/auth/me").then((r) => r.json()));
    expect([me.phone, me.email]).toEqual(["13400134000", ""]);
  });
});

// With the stand-in for the program's side of the bridge (shim.ts).
describe("deep links", () => {
  it("approves another device's login from a link, ignores bad links and shows an expired request", async () => {
    const base = inject("devServer");
    await context.request.post(`${base}/api/auth/email/code`, { data: { email: "test@tovix.test" } });
    expect(
      (
        await context.request.post(`${base}/api/auth/email`, { data: { email: "test@tovix.test", code: CODE } })
      ).status(),
    ).toBe(200);
    const ask = await dev("POST", "/__dev/handoff", { device: "iPhone 15", ip: "10.0.0.2" });
    await page.addInitScript(fakeProgram);
    await page.addInitScript((link: string) => ((window as unknown as ProgramWindow).__links = [[link, 3]]), ask.link);
    await page.goto(base);

    const dialog = page.getByRole("dialog", { name: "有一台设备想登录你的 Tovix" });
    await dialog.getByText("iPhone 15").waitFor();
    await dialog.getByText("10.0.0.2").waitFor();
    expect(
      await page.evaluate(() =>
        (window as unknown as ProgramWindow).__commands.filter((c: unknown[]) => c[0] === "window_ready"),
      ),
    ).toEqual([["window_ready", { signedIn: true }]]);
    await dialog.getByRole("button", { name: "批准登录" }).click();
    await page.getByText("批了，那台设备登上了").waitFor();
    await dialog.waitFor({ state: "detached" });
    expect((await dev("GET", `/__dev/handoff?id=${ask.id}`)).status).toBe("approved");

    // A code of 21 characters is no login link; a link older than 120 s is dropped.
    const stale = await dev("POST", "/__dev/handoff", { device: "老设备" });
    const links: [string, number][] = [
      ["tovix://login/" + "a".repeat(21), 1],
      [stale.link, 200],
    ];
    await page.evaluate((links) => {
      (window as unknown as ProgramWindow).__links.push(...links);
      (window as unknown as ProgramWindow).__emit("deep-link", null);
      (window as unknown as ProgramWindow).__emit("deep-link", null);
    }, links);
    await page.waitForTimeout(300);
    expect(await dialog.count()).toBe(0);

    // An expired request settles the dialog with its text.
    const gone = await dev("POST", "/__dev/handoff", { device: "平板", expiresIn: 0.05 });
    await page.waitForTimeout(100);
    await page.evaluate((link) => {
      (window as unknown as ProgramWindow).__links.push([link, 1]);
      (window as unknown as ProgramWindow).__emit("deep-link", null);
    }, gone.link);
    await dialog.getByText("这个登录请求过期了").waitFor();
    expect(await dialog.getByRole("button", { name: "批准登录" }).count()).toBe(0);
    await dialog.getByRole("button", { name: "知道了" }).click();
    await dialog.waitFor({ state: "detached" });
  });
});
