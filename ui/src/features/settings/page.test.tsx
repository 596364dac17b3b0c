import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { queryClient } from "../../api";
import { startSession } from "../../session";
import { toasts, wrapWithToasts as wrap } from "./testParts";
import { fakeCloud, json, type Handler } from "../../testing/cloud";
import { localZone } from "../../lib/zones";
import { DecisionsLog, spendLine } from "./DecisionsLog";
import { AppearanceBlock, NotifyBlock } from "./LocalBlocks";
import { AboutBlock, PrivacyBlock } from "./PrivacyBlocks";
import { SettingsPage, FeaturesBlock } from "./SettingsPage";
import { feedbackContext, moduleSubline, readModules, retentionQuestion, versionLine } from "./page";

beforeAll(() => startSession());
beforeEach(() => {
  queryClient.clear();
  localStorage.clear();
});
afterEach(cleanup);

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

const PROFILE = { displayName: "小王", timezone: "Asia/Shanghai", timezoneManual: false, hasPassword: true };
const defaultsWith = (defaults: Record<string, unknown>) => () =>
  json({ defaults: { policy: "all", chat_ttl_days: 30, auto_file: true, ...defaults }, voices: [] });

describe("chat retention", () => {
  // [saved, chosen, chats the shorter span removes (null: no preview), asks first]
  const table: [number, string, number | null, boolean][] = [
    [14, "30 天", null, false],
    [14, "永不", null, false],
    [14, "7 天", 0, false],
    [14, "7 天", 3, true],
    [0, "90 天", 1, true],
  ];
  it.each(table)("saved %i, choosing %s (preview counts %s)", async (saved, chosen, count, asks) => {
    const cloud = fakeCloud({
      "GET /space/defaults": defaultsWith({ chat_ttl_days: saved }),
      "PUT /space/defaults": (c) => json({ defaults: c.body }),
      "GET /space/profile": () => json(PROFILE),
      "GET /space/chats/stale": () => json({ count, oldest: { at: Date.UTC(2026, 4, 3, 4) / 1000, title: "旧账" } }),
    });
    wrap(<PrivacyBlock />);
    const tabs = await screen.findAllByRole("tab");
    // A saved span outside the usual ones comes first.
    expect(tabs[0].textContent).toBe(saved === 14 ? "14 天" : "7 天");
    fireEvent.click(screen.getByRole("tab", { name: chosen }));
    const days = chosen === "永不" ? 0 : Number.parseInt(chosen, 10);
    if (asks) {
      const dialog = await screen.findByRole("dialog", { name: `改成 ${days} 天？` });
      expect(dialog.textContent).toContain(`下次清理会删掉 ${count} 条对话（最早的是 5 月 3 日的「旧账」）`);
      expect(cloud.called("PUT /space/defaults")).toHaveLength(0);
      fireEvent.click(within(dialog).getByRole("button", { name: `改成 ${days} 天` }));
    }
    await waitFor(() =>
      expect(cloud.called("PUT /space/defaults").map((c) => c.body)).toEqual([{ chat_ttl_days: days }]),
    );
    expect(cloud.called("GET /space/chats/stale").map((c) => c.query.get("days"))).toEqual(
      count === null ? [] : [String(days)],
    );
  });

  it("leaves the oldest chat out of the question when none is given, and keeps the span when the preview fails", async () => {
    expect(retentionQuestion(7, { count: 2, oldest: null })?.text).toBe(
      "改成 7 天后，下次清理会删掉 2 条对话，先放进「最近删除」，再过 7 天彻底删掉。",
    );
    const cloud = fakeCloud({
      "GET /space/defaults": defaultsWith({}),
      "GET /space/profile": () => json(PROFILE),
      "GET /space/chats/stale": () => json({ detail: "坏了" }, 500),
    });
    wrap(<PrivacyBlock />);
    fireEvent.click(await screen.findByRole("tab", { name: "7 天" }));
    await toasts().findByText(/^没改成/);
    expect(cloud.called("PUT /space/defaults")).toHaveLength(0);
    expect(screen.getByRole("tab", { name: "30 天" }).getAttribute("aria-selected")).toBe("true");
  });
});

describe("the assistant section", () => {
  function cloudFor(more: Record<string, Handler> = {}) {
    return fakeCloud({
      "GET /auth/me": () => json({ email: "wang@tovix.test", slug: "wang" }),
      "GET /space/profile": () => json(PROFILE),
      "GET /space/tovix": () => json({ name: "Tovix" }),
      "GET /space/defaults": defaultsWith({}),
      "GET /space/tovix/twin": () => json({ pace: "normal" }),
      "PUT /space/profile": (c) => json({ ...PROFILE, ...(c.body as object) }),
      ...more,
    });
  }

  it("sends a zone picked from the list as chosen, even this computer's own, and following as not", async () => {
    const cloud = cloudFor();
    wrap(<SettingsPage />);
    const local = localZone();
    const pick = async (name: RegExp | string) => {
      fireEvent.click(await screen.findByRole("button", { name: new RegExp(`^跟着这台电脑|^${local}`) }));
      fireEvent.click(screen.getAllByRole("menuitemradio", { name }).at(-1)!);
    };
    await pick(new RegExp(`^${local.replace(/[/+]/g, "\\$&")}（`));
    await pick(`跟着这台电脑（${local}）`);
    await waitFor(() =>
      expect(cloud.called("PUT /space/profile").map((c) => c.body)).toEqual([
        { timezone: local, timezone_manual: true },
        { timezone: local, timezone_manual: false },
      ]),
    );
  });

  it("saves a text row on leaving it only when changed and not empty, and puts the saved text back otherwise", async () => {
    const cloud = cloudFor({
      "PATCH /space/tovix": (c) =>
        (c.body as { name: string }).name === "坏名" ? json({ detail: "不行" }, 422) : json(c.body),
    });
    wrap(<SettingsPage />);
    const name = (await screen.findByRole("textbox", { name: "名字" })) as HTMLInputElement;
    await waitFor(() => expect(name.value).toBe("Tovix"));
    for (const [typed, shown] of [
      ["   ", "Tovix"],
      ["Tovix", "Tovix"],
      ["坏名", "Tovix"],
    ] as const) {
      fireEvent.change(name, { target: { value: typed } });
      fireEvent.blur(name);
      await waitFor(() => expect(name.value).toBe(shown));
    }
    await toasts().findByText("名字没存上：不行");
    fireEvent.change(name, { target: { value: "  小助  " } });
    fireEvent.keyDown(name, { key: "Enter" });
    fireEvent.blur(name);
    await waitFor(() =>
      expect(cloud.called("PATCH /space/tovix").map((c) => c.body)).toEqual([{ name: "坏名" }, { name: "小助" }]),
    );
    const callMe = screen.getByRole("textbox", { name: "它怎么称呼你" });
    fireEvent.change(callMe, { target: { value: "小赵" } });
    fireEvent.blur(callMe);
    await waitFor(() =>
      expect(cloud.called("PUT /space/profile").map((c) => c.body)).toEqual([{ display_name: "小赵" }]),
    );
  });

  it("shows the account card's name from the profile, else the e-mail's local part", async () => {
    cloudFor({ "GET /space/profile": () => json({ ...PROFILE, displayName: "" }) });
    wrap(<SettingsPage />);
    await screen.findByText("wang");
    // Outside the app: no computer section and no version button.
    expect(screen.queryByRole("region", { name: "这台电脑" })).toBeNull();
    expect(screen.queryByRole("button", { name: /检查更新|重启更新/ })).toBeNull();
    expect(screen.getByText("网页里预览")).toBeTruthy();
  });
});

describe("features and modules", () => {
  const MODULES = [
    {
      id: "browser",
      title: "内置浏览器",
      summary: "替你上网",
      requires: [],
      enabled: true,
      active: true,
      settings: [],
    },
    { id: "shopping", title: "比价下单", summary: "比价", requires: ["browser"], enabled: true, active: false },
    {
      id: "mail",
      title: "邮件",
      summary: "看信",
      requires: [],
      enabled: true,
      active: true,
      settings: [{ key: "digest", title: "每天早上汇总", value: true }],
    },
  ];

  it("names what a module waits for", () => {
    const all = readModules(MODULES);
    expect(all.map((m) => moduleSubline(m, all))).toEqual(["替你上网", "要先打开「内置浏览器」才用得上。比价", "看信"]);
  });

  function cloudFor(clearing: Handler) {
    return fakeCloud({
      "GET /space/defaults": defaultsWith({}),
      "GET /space/modules": () => json({ items: MODULES }),
      "PUT /space/modules/browser": (c) => json(c.body),
      "PUT /space/modules/mail": (c) => json(c.body),
      "DELETE /space/browser/sites": clearing,
    });
  }

  it("asks three ways before switching the browser off, and leaves it on when the sites cannot be cleared", async () => {
    for (const [choice, clearing, deletes, puts, toast] of [
      ["先不关", () => ({ status: 204 }), 0, 0, null],
      ["只关掉", () => ({ status: 204 }), 0, 1, null],
      ["关掉，并清除登过的网站", () => json({ detail: "断了" }, 500), 1, 0, "没清掉，还没关：断了"],
      ["关掉，并清除登过的网站", () => ({ status: 204 }), 1, 1, "关掉了，登过的网站也清除了"],
    ] as const) {
      queryClient.clear();
      const cloud = cloudFor(clearing);
      wrap(<FeaturesBlock />);
      fireEvent.click(await screen.findByRole("switch", { name: "内置浏览器" }));
      const dialog = await screen.findByRole("dialog", { name: "关掉「内置浏览器」？" });
      fireEvent.click(within(dialog).getByRole("button", { name: choice }));
      if (toast) await toasts().findByText(toast);
      await waitFor(() => expect(screen.getByRole("switch", { name: "内置浏览器" })).toHaveProperty("disabled", false));
      expect(cloud.called("DELETE /space/browser/sites"), choice).toHaveLength(deletes);
      const written = cloud.called("PUT /space/modules/browser").map((c) => c.body);
      expect(written, choice).toEqual(puts ? [{ enabled: false, settings: {} }] : []);
      cleanup();
    }
  });

  it("sends a module's settings with its switch, and shows settings only of usable modules", async () => {
    const cloud = cloudFor(() => ({ status: 204 }));
    wrap(<FeaturesBlock />);
    fireEvent.click(await screen.findByRole("switch", { name: "每天早上汇总" }));
    await waitFor(() =>
      expect(cloud.called("PUT /space/modules/mail").map((c) => c.body)).toEqual([
        { enabled: true, settings: { digest: false } },
      ]),
    );
    fireEvent.click(screen.getByRole("switch", { name: "自动归进文件夹" }));
    expect(screen.getAllByRole("switch").map((s) => s.getAttribute("aria-label"))).toEqual([
      "自动归进文件夹",
      "内置浏览器",
      "比价下单",
      "邮件",
      "每天早上汇总",
    ]);
  });
});

describe("appearance", () => {
  it("writes each choice to this computer's store and presses the chosen accent", () => {
    wrap(<AppearanceBlock />);
    fireEvent.click(button("海蓝"));
    fireEvent.click(screen.getByRole("tab", { name: "深色" }));
    fireEvent.click(screen.getByRole("tab", { name: "舒适" }));
    fireEvent.click(screen.getByRole("tab", { name: "特大" }));
    expect(
      ["tovix.accent", "tovix.appearance", "tovix.density", "tovix.textSize"].map((k) => localStorage.getItem(k)),
    ).toEqual(["blue", "dark", "comfortable", "xlarge"]);
    expect(button("海蓝").getAttribute("aria-pressed")).toBe("true");
    expect(button("墨").getAttribute("aria-pressed")).toBe("false");
    // Dark mode draws the ink dot light.
    expect(button("墨").style.background).toBe("rgb(243, 239, 230)");
    expect(screen.getByText("舒适：控件 32 高，间距大一档")).toBeTruthy();
  });
});

describe("notification routes", () => {
  const KINDS = [
    { id: "done", name: "办完的事" },
    { id: "ask", name: "要你决定的事" },
  ];
  it.each([
    ["no channel and no kinds", { kinds: [], channels: [] }, []],
    ["kinds without a paired channel", { kinds: KINDS, channels: [{ id: "wechat", state: "none" }] }, ["都推到手机"]],
  ])("with %s shows only what it can", async (_name, routes, rows) => {
    fakeCloud({ "GET /space/routes": () => json(routes) });
    wrap(<NotifyBlock />);
    await screen.findByRole("button", { name: /^提醒方式/ });
    await waitFor(() => expect(screen.queryAllByText("都推到手机").map((e) => e.textContent)).toEqual(rows));
    expect(screen.queryAllByRole("tab")).toHaveLength(0);
  });

  it("offers each kind the phone and the paired channels that take it, and writes the one kind changed", async () => {
    const cloud = fakeCloud({
      "GET /space/routes": () =>
        json({
          kinds: KINDS,
          channels: [
            { id: "email", name: "邮件", state: "paired", kinds: ["done"] },
            { id: "wechat", name: "微信", state: "paired", kinds: [] },
            { id: "sms", name: "短信", state: "none", kinds: [] },
          ],
          routes: { done: "email" },
        }),
      "PUT /space/routes": () => json({ ok: true }),
    });
    wrap(<NotifyBlock />);
    const done = await screen.findByRole("tablist", { name: "办完的事" });
    const ask = screen.getByRole("tablist", { name: "要你决定的事" });
    const names = (list: HTMLElement) =>
      within(list)
        .getAllByRole("tab")
        .map((t) => t.textContent);
    expect([names(done), names(ask)]).toEqual([
      ["手机", "邮件", "微信"],
      ["手机", "微信"],
    ]);
    expect(within(ask).getByRole("tab", { name: "手机" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(within(ask).getByRole("tab", { name: "微信" }));
    await waitFor(() =>
      expect(cloud.called("PUT /space/routes").map((c) => c.body)).toEqual([{ routes: { ask: "wechat" } }]),
    );
  });
});

describe("the approvals log", () => {
  it("writes the spending total with cents only when there are some", () => {
    expect([12300, 12345, 0, undefined].map(spendLine)).toEqual([
      "这 90 天批准的花钱卡合计 ¥123（卡上写的数）",
      "这 90 天批准的花钱卡合计 ¥123.45（卡上写的数）",
      null,
      null,
    ]);
  });

  it("starts a switched filter from its first page, and pages by the last time", async () => {
    const page = (kind: string, before: string | null) =>
      before
        ? { items: [{ id: `${kind}-old`, text: `${kind} 更早的`, decidedAt: 5 }], more: false }
        : {
            items: [{ id: `${kind}-1`, text: `${kind} 新的`, title: "别用这个", project: "季度报告", decidedAt: 50 }],
            more: true,
            spendCents: kind === "all" ? 12345 : 0,
          };
    const cloud = fakeCloud({
      "GET /space/decisions": (c) => json(page(c.query.get("kind") ?? "all", c.query.get("before"))),
    });
    wrap(<DecisionsLog />);
    await screen.findByText("这 90 天批准的花钱卡合计 ¥123.45（卡上写的数）");
    expect(screen.getByText("季度报告")).toBeTruthy();
    fireEvent.click(button("再看更早批过的"));
    await screen.findByText("all 更早的");
    fireEvent.click(screen.getByRole("tab", { name: "花钱" }));
    await screen.findByText("spend 新的");
    fireEvent.click(button("再看更早批过的"));
    await screen.findByText("spend 更早的");
    fireEvent.click(screen.getByRole("tab", { name: "全部" }));
    await screen.findByText("all 新的");
    expect(screen.queryByText("all 更早的")).toBeNull();
    expect(screen.queryByText("别用这个")).toBeNull();
    expect(cloud.calls.map((c) => c.query.toString())).toEqual([
      "limit=50",
      "limit=50&before=50",
      "limit=50&kind=spend",
      "limit=50&kind=spend&before=50",
      "limit=50",
    ]);
  });

  it("says so when a kind has nothing yet", async () => {
    fakeCloud({ "GET /space/decisions": () => json({ items: [], more: false }) });
    wrap(<DecisionsLog />);
    await screen.findByText("这一类还没有");
    expect(screen.queryByRole("button", { name: "再看更早批过的" })).toBeNull();
  });
});

describe("about", () => {
  it("sends feedback from the Linux settings with the contact only when given", async () => {
    expect([feedbackContext("1.0.9", "  "), feedbackContext("1.0.9", " wx:abc ")]).toEqual([
      { where: "Linux 设置", version: "1.0.9" },
      { where: "Linux 设置", version: "1.0.9", contact: "wx:abc" },
    ]);
    const cloud = fakeCloud({ "POST /feedback": () => json({ ok: true }) });
    wrap(<AboutBlock />);
    fireEvent.click(button("写一条"));
    const box = screen.getByRole("textbox", { name: "写给我们" });
    fireEvent.change(box, { target: { value: "   " } });
    expect(button("发送").disabled).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: "有个建议" }));
    fireEvent.change(box, { target: { value: "  多记点事  " } });
    fireEvent.click(button("发送"));
    await screen.findByText("收到了，谢谢。我们会看每一条。");
    expect((box as HTMLTextAreaElement).value).toBe("");
    expect(cloud.called("POST /feedback")[0].body).toEqual({
      kind: "idea",
      text: "多记点事",
      context: { where: "Linux 设置", version: "" },
    });
  });

  it("writes the version line from a ready update, the program's facts, or the preview", () => {
    const info = { version: "1.0.9", client: "linux/1.0.9+2026112401" };
    expect([
      versionLine(info, "1.1.0"),
      versionLine(info, null),
      versionLine({ version: "1.0.9", client: "linux/1.0.9" }, null),
      versionLine(null, null),
    ]).toEqual(["新版本 1.1.0 下好了，点右边装", "1.0.9（2026112401）", "1.0.9", "网页里预览"]);
  });
});
