import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient } from "../../api";
import { startSession } from "../../session";
import { fakeCloud, json, type Handler } from "../../testing/cloud";
import { deletionReady, deviceKind, relativeTime, signInMethods } from "./account";
import { AccountPage, DeleteDialog } from "./AccountPage";
import { ConfirmPrompt } from "./parts";
import { StorageSection } from "./StorageSection";
import { NotifyStyle } from "./NotifySheet";
import { BinBlocks } from "./BinBlocks";
import { binCaption } from "./bin";
import { petVisibilityLabel, updatePetPrefs } from "./petPrefs";
import type { PetPrefs } from "../../bridge/commands";
import { useToasts } from "../../kit";
import { ownKeys, parseSpan, switchKeys, timeOptions } from "./quiet";
import { storageAction, storageHead, storageItems, storageLine } from "./storage";

beforeAll(() => startSession());
beforeEach(() => {
  queryClient.clear();
  localStorage.clear();
});
afterEach(cleanup);

const wrap = (node: React.ReactNode) => render(<QueryClientProvider client={queryClient}>{node}</QueryClientProvider>);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("what the account page reads", () => {
  it("tells devices apart by user agent, first match winning", () => {
    const table: [string, string, string][] = [
      ["Tovix/3.1 CFNetwork/1490 Darwin/23.0", "iPhone 或 Mac", "laptopcomputer"],
      ["Tovix-Mac/2.0 (Macintosh)", "Mac", "laptopcomputer"],
      ["Tovix-Linux/1.0.9", "Linux 电脑", "display"],
      ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "iPhone", "iphone"],
      ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", "iPad", "iphone"],
      ["Mozilla/5.0 (Linux; Android 14; Pixel 8)", "安卓手机", "globe"],
      ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120", "Windows 电脑", "display"],
      ["Mozilla/5.0 (X11; LINUX x86_64) Chrome/120", "Linux 电脑", "display"],
      ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Safari/605", "Mac", "laptopcomputer"],
      ["curl/8.0", "浏览器", "globe"],
      ["", "浏览器", "globe"],
    ];
    for (const [userAgent, name, icon] of table) expect(deviceKind({ userAgent }), userAgent).toEqual({ name, icon });
    // A session's own name wins over its agent, and picks the icon.
    expect(deviceKind({ device: "小王的 MacBook", userAgent: "Windows" })).toEqual({
      name: "小王的 MacBook",
      icon: "laptopcomputer",
    });
  });

  it("lists the sign-in methods with placeholders counted as none", () => {
    const values = (p: Record<string, unknown>) => signInMethods(p).map((m) => [m.title, m.value, m.on]);
    expect(values({ phone: "13400134000", email: "x@y.INVALID", githubLinked: true })).toEqual([
      ["手机号", "13400134000", true],
      ["GitHub", "已关联", true],
      ["苹果", "没关联", false],
      ["邮箱", "没绑", false],
    ]);
    expect(values({ email: "me@tovix.test", appleLinked: true }).map((v) => v[1])).toEqual([
      "没绑",
      "没关联",
      "已关联",
      "me@tovix.test",
    ]);
  });

  it("enables deletion only for the exact space name and a filled second field", () => {
    for (const [typed, second, ready] of [
      ["  tovix  ", "pw", true],
      ["TOVIX", "pw", false],
      ["tovix", "   ", false],
      ["", "pw", false],
    ] as const)
      expect(deletionReady(typed, "tovix", second), `${typed}/${second}`).toBe(ready);
  });

  it("writes times relative to now", () => {
    const now = 1_000_000;
    for (const [ago, text] of [
      [44, "刚刚"],
      [45, "1 分钟前"],
      [3599, "60 分钟前"],
      [3600, "1 小时前"],
      [86400 * 2.6, "3 天前"],
    ] as const)
      expect(relativeTime(now - ago, now)).toBe(text);
  });
});

describe("the password-or-code prompt", () => {
  it("keeps six digits of a code, stays open on a failure and shows it as the subtitle", async () => {
    let closed = 0;
    const seen: string[] = [];
    wrap(
      <ConfirmPrompt
        title="确认？"
        subtitle="说明"
        verb="确认"
        code
        onClose={() => closed++}
        onSubmit={async (v) => {
          seen.push(v);
          throw new Error("验证码不对");
        }}
      />,
    );
    const field = screen.getByLabelText("验证码") as HTMLInputElement;
    expect(button("确认").disabled).toBe(true);
    fireEvent.change(field, { target: { value: "12 34-56 7" } });
    expect(field.value).toBe("123456");
    expect(field.autocomplete).toBe("one-time-code");
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByText("验证码不对");
    expect(screen.queryByText("说明")).toBeNull();
    expect(seen).toEqual(["123456"]);
    expect(closed).toBe(0);
    expect(button("确认").disabled).toBe(false);
  });

  it("asks for nothing when told not to, and closes on success", async () => {
    let closed = 0;
    const seen: string[] = [];
    wrap(
      <ConfirmPrompt
        title="确认？"
        verb="确认"
        ask={false}
        onClose={() => closed++}
        onSubmit={async (v) => void seen.push(v)}
      />,
    );
    expect(screen.queryByRole("textbox")).toBeNull();
    fireEvent.click(button("确认"));
    await waitFor(() => expect(closed).toBe(1));
    expect(seen).toEqual([""]);
  });
});

const SESSIONS = [
  { id: "s1", current: true, userAgent: "Tovix-Linux/1.0.9", createdAt: 0, lastSeen: 0, ip: "10.0.0.1" },
  { id: "s2", current: false, userAgent: "Mozilla/5.0 (Windows NT 10.0)", createdAt: 0, lastSeen: 0 },
];
const entries = (n: number) => Array.from({ length: n }, (_, i) => ({ text: `登录 ${i}`, at: 0, ip: "1.2.3.4" }));

function account(profile: Record<string, unknown>, more: Record<string, Handler> = {}) {
  const cloud = fakeCloud({
    "GET /auth/me": () => json({ slug: "tovix", email: "me@tovix.test" }),
    "GET /space/profile": () => json({ email: "me@tovix.test", ...profile }),
    "GET /auth/providers": () => json({}),
    "GET /space/sessions": () => json({ items: SESSIONS }),
    "GET /space/security-log": () => json({ items: entries(2) }),
    ...more,
  });
  wrap(<AccountPage />);
  return cloud;
}

describe("the account page", () => {
  it("shows five log entries without 看全部 and six with it", async () => {
    for (const [n, shown] of [
      [5, false],
      [6, true],
    ] as const) {
      account({}, { "GET /space/security-log": () => json({ items: entries(n) }) });
      await screen.findByText("登录 0");
      expect(screen.queryByRole("button", { name: `看全部 ${n} 条安全记录` }) !== null).toBe(shown);
      if (shown) {
        fireEvent.click(button(`看全部 ${n} 条安全记录`));
        await screen.findByText(`登录 ${n - 1}`);
      }
      cleanup();
      queryClient.clear();
    }
  });

  it("hides the security log when the cloud has none", async () => {
    account({}, { "GET /space/security-log": () => json({ detail: "Not Found" }, 404) });
    await screen.findByText("Linux 电脑");
    await waitFor(() => expect(screen.queryByText("安全记录")).toBeNull());
  });

  it("ends a session of a passwordless account without a password key", async () => {
    const cloud = account({ hasPassword: false }, { "DELETE /space/sessions/s2": () => ({ status: 204 }) });
    fireEvent.click(await screen.findByRole("button", { name: "登出「Windows 电脑」" }));
    const dialog = screen.getByRole("dialog", { name: "登出「Windows 电脑」？" });
    expect(within(dialog).queryByLabelText("账号密码")).toBeNull();
    fireEvent.click(within(dialog).getByRole("button", { name: "确认" }));
    await waitFor(() => expect(cloud.called("DELETE /space/sessions/s2")).toHaveLength(1));
    expect(cloud.called("DELETE /space/sessions/s2")[0].body).toEqual({});
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("signs this computer out after a password change with an empty reply", async () => {
    const cloud = account({ hasPassword: true }, { "PUT /space/password": () => ({ status: 204 }) });
    fireEvent.click(await screen.findByRole("button", { name: "改密码" }));
    const save = button("保存");
    fireEvent.change(screen.getByLabelText("现在的密码"), { target: { value: "old-pass-1" } });
    fireEvent.change(screen.getByLabelText("新密码，至少 8 位"), { target: { value: "short" } });
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("新密码，至少 8 位"), { target: { value: "new-pass-12" } });
    fireEvent.keyDown(screen.getByLabelText("新密码，至少 8 位"), { key: "Enter" });
    await waitFor(() => expect(queryClient.getQueryData(["me"])).toBeNull());
    expect(cloud.called("PUT /space/password")[0].body).toEqual({ current: "old-pass-1", next: "new-pass-12" });
  });

  it("leaves no password in any cache or web storage after a failed prompt", async () => {
    const secret = "hunter2-secret";
    account({ hasPassword: true }, { "POST /space/sessions/end-others": () => json({ detail: "密码不对" }, 403) });
    fireEvent.click(await screen.findByRole("button", { name: "退出其他设备" }));
    const dialog = screen.getByRole("dialog", { name: "退出其他 1 台？" });
    const field = within(dialog).getByLabelText("账号密码") as HTMLInputElement;
    expect(field.type).toBe("password");
    fireEvent.change(field, { target: { value: secret } });
    fireEvent.click(within(dialog).getByRole("button", { name: "确认" }));
    await within(dialog).findByText("密码不对");
    fireEvent.keyDown(dialog, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const held = JSON.stringify([
      queryClient
        .getQueryCache()
        .getAll()
        .map((q) => [q.queryKey, q.state]),
      queryClient
        .getMutationCache()
        .getAll()
        .map((m) => m.state),
      { ...localStorage },
      { ...sessionStorage },
    ]);
    expect(held).not.toContain(secret);
    // Opened again, the prompt starts empty.
    fireEvent.click(button("退出其他设备"));
    expect((screen.getByLabelText("账号密码") as HTMLInputElement).value).toBe("");
  });
});

describe("deleting the account", () => {
  it("sends the trimmed name with the code, or the untrimmed password", async () => {
    const cloud = fakeCloud({ "POST /space/delete": () => json({ detail: "验证码不对" }, 400) });
    for (const [to, label, typed, proof] of [
      ["me@tovix.test", "验证码", "24 68-10", { code: "246810" }],
      [null, "账号密码", " pw with blanks ", { password: " pw with blanks " }],
    ] as const) {
      wrap(<DeleteDialog slug="tovix" to={to} onClose={() => {}} />);
      fireEvent.change(screen.getByLabelText("空间名"), { target: { value: "  tovix " } });
      fireEvent.change(screen.getByLabelText(label), { target: { value: typed } });
      fireEvent.click(button("永久删除"));
      await screen.findByText("验证码不对");
      expect(cloud.calls.at(-1)!.body).toEqual({ confirm: "tovix", ...proof });
      cleanup();
    }
  });
});

describe("the storage section", () => {
  it("warns from a share of 0.8 on, and never without a quota", () => {
    const GB = 1024 ** 3;
    for (const [used, quota, text, share, warning] of [
      [0.8 * GB, GB, "已用 819 MB / 1.0 GB", 0.8, "快满了：删掉些不要的，不然上传、改文件会被拦"],
      [0.79 * GB, GB, "已用 809 MB / 1.0 GB", 0.79, null],
      [2 * GB, GB, "已用 2.0 GB / 1.0 GB", 1, "满了：删掉些不要的才能再上传、改文件"],
      [5 * GB, 0, "已用 5.0 GB", 0, null],
    ] as const)
      expect(storageHead(used, quota), text).toEqual({ text, share, warning });
  });

  it("keys, offers and describes each kind of item", () => {
    const items = storageItems([
      { name: "周报", projectId: "p1", bytes: 15360 },
      { name: "a.pdf", path: "docs/a.pdf", bytes: 1023 },
      { name: "改文件前的副本", clear: "checkpoints", bytes: 1536 },
      { name: "内置浏览器的资料", bytes: 0 },
      { name: "别的", bytes: 2048 },
    ]);
    expect(items.map((i) => [i.key, storageAction(i), storageLine(i)])).toEqual([
      ["p1", "chat", "15 KB · 对话"],
      ["docs/a.pdf", "file", "1023 B"],
      [
        "改文件前的副本",
        "checkpoints",
        "1.5 KB · Tovix 改文件前留的，30 天后自己清掉；现在清，之前那几轮就不能撤销了。",
      ],
      ["内置浏览器的资料", null, "0 B · 到「连接」页退出不用的网站，或者点「全部清除」。"],
      ["别的", null, "2.0 KB · 这里删不了，现在还没有单独清理的入口。"],
    ]);
  });

  it("shows the bar only with a quota and deletes a file after asking", async () => {
    const cloud = fakeCloud({
      "GET /space/storage": () =>
        json({ used: 900, quota: 1000, items: [{ name: "a.pdf", path: "docs/a b.pdf", bytes: 1536 }] }),
      "DELETE /space/files/docs/a%20b.pdf": () => json({ undo: "u1" }),
    });
    wrap(<StorageSection />);
    const bar = await screen.findByRole("progressbar", { name: "存储用了多少" });
    expect(bar.getAttribute("aria-valuenow")).toBe("90");
    fireEvent.click(button("删掉：a.pdf"));
    const dialog = screen.getByRole("dialog", { name: "删掉？" });
    within(dialog).getByText("删掉「a.pdf」（1.5 KB）？删了找不回。");
    fireEvent.click(within(dialog).getByRole("button", { name: "删除" }));
    await waitFor(() => expect(cloud.called("DELETE /space/files/docs/a%20b.pdf")).toHaveLength(1));
  });
});

describe("notification style and quiet hours", () => {
  it("reads spans, falling back to 23:00 to 08:00, and offers an off-grid time in order", () => {
    for (const [text, start, end] of [
      ["22:15-07:00", 1335, 420],
      ["7:30-6:05", 450, 365],
      ["25:00-07:00", 1380, 480],
      ["22:60-07:00", 1380, 480],
      [undefined, 1380, 480],
    ] as const)
      expect(parseSpan(text), String(text)).toEqual({ start, end });
    const options = timeOptions(1335);
    expect(options).toHaveLength(49);
    expect(options.slice(options.indexOf(1320), options.indexOf(1320) + 3)).toEqual([1320, 1335, 1350]);
    expect(timeOptions(1320)).toHaveLength(48);
  });

  it("turns quiet hours off and on back to the routine when only default spans are saved", () => {
    const q = { mode: "" as const, weekday: "23:00-08:00", weekend: "23:00-8:00", learned: "23:30-07:30" };
    expect(switchKeys(q, false)).toEqual({ quiet_hours: "off" });
    expect(switchKeys({ ...q, mode: "off" }, true)).toEqual({ quiet_hours: "" });
    expect(switchKeys({ ...q, mode: "off", weekend: "00:00-09:00" }, true)).toEqual({ quiet_hours: "on" });
    expect(ownKeys(q)).toEqual({ quiet_hours: "on", quiet_weekday: "23:30-07:30", quiet_weekend: "23:30-07:30" });
    expect(ownKeys({ ...q, learned: "" })).toMatchObject({ quiet_weekday: "23:00-08:00" });
    expect(ownKeys({ ...q, weekday: "22:00-06:00" })).toEqual({ quiet_hours: "on" });
  });

  it("offers only a kind's choices and sends its key with the level", async () => {
    const defaults = {
      notify: {
        kinds: [{ key: "notify_needs", name: "等你批的", sub: "", level: "ring", choices: ["silent", "ring"] }],
        quiet: { mode: "on", weekday: "22:15-07:00", weekend: "25:00-07:00", learned: "" },
      },
    };
    const cloud = fakeCloud({
      "GET /space/defaults": () => json(defaults),
      "PUT /space/defaults": () => json(defaults),
    });
    wrap(<NotifyStyle />);
    const levels = await screen.findByRole("tablist", { name: "等你批的" });
    expect(
      within(levels)
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["响", "静默"]);
    screen.getByText("工作日 22:15–07:00 · 周末 23:00–08:00");
    fireEvent.click(within(levels).getByRole("tab", { name: "静默" }));
    fireEvent.change(screen.getByLabelText("周末结束"), { target: { value: "540" } });
    await waitFor(() => expect(cloud.called("PUT /space/defaults")).toHaveLength(2));
    expect(cloud.called("PUT /space/defaults").map((c) => c.body)).toEqual([
      { notify_needs: "silent" },
      { quiet_weekend: "23:00-09:00" },
    ]);
  });

  it("says so when the server keeps no notification settings", async () => {
    fakeCloud({ "GET /space/defaults": () => json({ retentionDays: 0 }) });
    wrap(<NotifyStyle />);
    await screen.findByText("这一版服务器还不能设");
  });
});

function Toasts() {
  return (
    <ul>
      {useToasts().map((t) => (
        <li key={t.id}>{t.text}</li>
      ))}
    </ul>
  );
}

describe("archived and recently deleted", () => {
  it("writes the bin's purge time rounded up, today once it has passed", () => {
    const now = Date.now() / 1000;
    expect(binCaption({ kind: "project", purgeAt: now + 86400 * 2.2 }, true)).toBe("文件夹 · 3 天后彻底删除");
    expect(binCaption({ kind: "chat", purgeAt: now - 60 }, true)).toBe("对话 · 今天彻底删除");
    expect(binCaption({ kind: "project", lastAt: now - 7200 }, false)).toBe("文件夹 · 2 小时前");
  });

  it("takes an item back with or without resumed schedules in the toast", async () => {
    const items = [
      { id: "a", name: "周报", kind: "project", lastAt: 0 },
      { id: "b", name: "旅行", kind: "project", lastAt: 0 },
    ];
    fakeCloud({
      "GET /space/projects": () => json({ items }),
      "POST /space/projects/a/unarchive": () => json({ ok: true, schedules: 2 }),
      "POST /space/projects/b/unarchive": () => json({ ok: true }),
    });
    wrap(
      <>
        <BinBlocks />
        <Toasts />
      </>,
    );
    fireEvent.click(button("已归档"));
    fireEvent.click(await screen.findByRole("button", { name: "拿回来「周报」" }));
    await screen.findByText("「周报」拿回来了，2 个定时接着跑");
    await waitFor(() => expect(button("拿回来「旅行」").disabled).toBe(false));
    fireEvent.click(button("拿回来「旅行」"));
    await screen.findByText("「旅行」拿回来了");
  });
});

describe("the pet's preferences", () => {
  const saved = { on: true, top: false, size: 1 } as PetPrefs;

  it("shows a change at once and the saved record again when the program refuses it", async () => {
    for (const [send, shown] of [
      [() => Promise.resolve(null), [{ ...saved, on: false }]],
      [() => Promise.reject(new Error("还不能改")), [{ ...saved, on: false }, saved]],
    ] as const) {
      const seen: PetPrefs[] = [];
      const refused: unknown[] = [];
      const sent: PetPrefs[] = [];
      await updatePetPrefs(saved, { on: false }, (p) => seen.push(p), {
        read: () => Promise.resolve(saved),
        send: (p) => (sent.push(p), send()),
        refused: (e) => refused.push(e),
      });
      expect(seen).toEqual(shown);
      expect(sent).toEqual([{ ...saved, on: false }]);
      expect(refused).toHaveLength(shown.length - 1);
    }
    expect([petVisibilityLabel(saved), petVisibilityLabel({ ...saved, on: false })]).toEqual(["隐藏桌宠", "显示桌宠"]);
  });
});
