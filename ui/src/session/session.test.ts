import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCloud, later, type Answer } from "../testing/cloud";
import { fakeBridge, type FakeBridge } from "../testing/bridge";

// Fresh modules per test, the session started as the page starts it: the
// offline flag, session generation and caches start anew.
async function load(bridge?: FakeBridge) {
  if (bridge) window.__TOVIX_INTERNALS__ = bridge.internals;
  else delete window.__TOVIX_INTERNALS__;
  vi.resetModules();
  const api = await import("../api");
  const session = await import("./index");
  session.startSession();
  const nav = await import("../nav");
  const toasts = await import("../kit/stores/toasts");
  return { api, session, nav, toasts };
}
type Api = Awaited<ReturnType<typeof load>>["api"];

beforeEach(() => {
  localStorage.clear();
  window.location.hash = "";
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__TOVIX_INTERNALS__;
});

describe("replies that concern the whole program", () => {
  function signedInCache(api: Awaited<ReturnType<typeof load>>["api"]) {
    api.queryClient.setQueryData(["me"], { email: "a@b" });
    api.queryClient.setQueryData(["providers"], { github: true });
    api.queryClient.setQueryData(["projects"], [{ id: "f1" }]);
    localStorage.setItem("tovix.chat", "f1");
    localStorage.setItem("tovix.appearance", "dark");
    localStorage.setItem("tovix.outbox", "[]");
    localStorage.setItem("tovix.draft.f1", "hi");
    localStorage.setItem("other", "kept");
  }

  it("signs out on a 401 of the main window, keeping appearance, layout and outbox", async () => {
    const { api, nav } = await load();
    fakeCloud({ "GET /space/projects": () => ({ status: 401, json: { detail: "Not authenticated" } }) });
    signedInCache(api);
    nav.nav.chat("f1", "c1");
    await expect(api.requestJson("/space/projects")).rejects.toMatchObject({ status: 401 });
    expect(api.sessionGeneration()).toBe(1);
    expect(Object.keys(localStorage).sort()).toEqual(["other", "tovix.appearance", "tovix.outbox"]);
    expect(api.queryClient.getQueryData(["me"])).toBeNull();
    expect(api.queryClient.getQueryData(["providers"])).toEqual({ github: true });
    expect(api.queryClient.getQueryData(["projects"])).toBeUndefined();
    expect(nav.navigation.getState()).toMatchObject({ page: "home", projectId: null, chatId: null });
    expect(nav.navigation.canGo()).toEqual({ back: false, forward: false });
  });

  it.each([
    ["a sign-in path", "/auth/me", ""],
    ["the tray", "/space/todo", "#tray"],
    ["the pet", "/space/todo", "#pet"],
  ])("never signs out for a 401 from %s", async (_name, path, hash) => {
    const { api } = await load();
    window.location.hash = hash;
    fakeCloud({ [`GET ${path}`]: () => ({ status: 401, json: { detail: "Not authenticated" } }) });
    signedInCache(api);
    await expect(api.requestJson(path)).rejects.toMatchObject({ status: 401, message: "Not authenticated" });
    expect(api.sessionGeneration()).toBe(0);
    expect(localStorage.getItem("tovix.chat")).toBe("f1");
  });

  it("resets once for 401s within 500 ms, and not for a 401 of an earlier session", async () => {
    const { api } = await load();
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1_000_000);
    const slow = later<Answer>();
    fakeCloud({
      "GET /space/a": () => ({ status: 401, json: {} }),
      "GET /space/slow": () => slow.promise,
    });
    const pending = api.requestJson("/space/slow").catch((e: unknown) => e);
    await api.requestJson("/space/a").catch(() => {});
    expect(api.sessionGeneration()).toBe(1);
    localStorage.setItem("tovix.chat", "f2");
    vi.setSystemTime(1_000_100);
    await api.requestJson("/space/a").catch(() => {});
    expect(api.sessionGeneration()).toBe(1);
    // Long after: the answer started before the sign-out is old news, a new 401 is not.
    vi.setSystemTime(1_002_000);
    slow.resolve({ status: 401, json: {} });
    expect(await pending).toMatchObject({ status: 401 });
    expect(api.sessionGeneration()).toBe(1);
    expect(localStorage.getItem("tovix.chat")).toBe("f2");
    await api.requestJson("/space/a").catch(() => {});
    expect(api.sessionGeneration()).toBe(2);
  });

  it("leaves the new session's offline flag and account alone when old answers arrive late", async () => {
    const { api, session } = await load();
    const me = later<Answer>();
    const down = later<Answer>();
    fakeCloud({ "GET /auth/me": () => me.promise, "GET /space/todo": () => down.promise });
    const account = api.queryClient.fetchQuery(api.accountQuery()).catch(() => "cancelled");
    const todo = api.requestJson("/space/todo").catch((e: unknown) => e);
    await Promise.resolve();
    session.signOutReset();
    me.resolve({ json: { email: "old@account" } });
    down.resolve({ status: 503, json: {} });
    await account;
    expect(await todo).toMatchObject({ status: 503 });
    expect(api.isOffline()).toBe(false);
    expect(api.queryClient.getQueryData(["me"])).toBeNull();
  });

  it("refetches the account for a missing phone number and the consent for missing AI consent", async () => {
    const { api } = await load();
    const cloud = fakeCloud({
      "GET /auth/me": () => ({ json: { email: "a@b" } }),
      "GET /space/ai-consent": () => ({ status: 404, json: { detail: "Not Found" } }),
      "POST /space/x": () => ({ status: 403, json: { detail: "先绑手机", code: "needs_phone" } }),
      "POST /space/y": () => ({ status: 403, json: { detail: "先同意", code: "ai_consent" } }),
    });
    await api.queryClient.fetchQuery(api.accountQuery());
    await expect(api.queryClient.fetchQuery(api.aiConsentQuery())).resolves.toBeNull();
    await expect(api.requestJson("/space/x", api.postJson({}))).rejects.toMatchObject({ message: "先绑手机" });
    await expect(api.requestJson("/space/y", api.postJson({}))).rejects.toMatchObject({ message: "先同意" });
    await vi.waitFor(() => expect(cloud.called("GET /auth/me")).toHaveLength(2));
    await vi.waitFor(() => expect(cloud.called("GET /space/ai-consent")).toHaveLength(2));
  });

  it("asks the main window to ask for AI consent when another surface meets it", async () => {
    window.location.hash = "#tray";
    const bridge = fakeBridge();
    const { api } = await load(bridge);
    fakeCloud({ "POST /space/y": () => ({ status: 403, json: { code: "ai_consent" } }) });
    await api.requestJson("/space/y", api.postJson({})).catch(() => {});
    expect(bridge.commands.map((c) => c.cmd)).toContain("show_main_window");
  });

  it("points a full space to the storage settings on the main window only", async () => {
    const { api, nav, toasts } = await load();
    fakeCloud({ "POST /space/files": () => ({ status: 507, json: { detail: "空间满了", code: "space_full" } }) });
    const storage = document.createElement("div");
    storage.id = "storage";
    storage.scrollIntoView = vi.fn();
    document.body.appendChild(storage);
    await api.requestJson("/space/files", api.postJson({})).catch(() => {});
    const shown = toasts.latestActionToast();
    expect(shown).toMatchObject({ text: "空间满了，腾点地方再试", action: { label: "看看哪些占地方" } });
    vi.useFakeTimers();
    toasts.runToastAction(shown!.id);
    expect(nav.navigation.getState().rail).toBe("settings");
    expect(storage.scrollIntoView).not.toHaveBeenCalled();
    vi.advanceTimersByTime(120);
    expect(storage.scrollIntoView).toHaveBeenCalledWith({ block: "start" });
    storage.remove();

    window.location.hash = "#tray";
    toasts.closeToast();
    await api.requestJson("/space/files", api.postJson({})).catch(() => {});
    expect(toasts.latestActionToast()).toBeUndefined();
  });
});

describe("sign-out and account switch", () => {
  const run = <V>(api: Api, options: object, vars: V) =>
    api.runMutation(options as never, vars as never).catch((e: unknown) => e);

  it("rolls back a persona change, but never into the next session's cache", async () => {
    const { api, session } = await load();
    const slow = later<Answer>();
    fakeCloud({ "PATCH /space/tovix/twin": () => slow.promise });
    api.queryClient.setQueryData(["twin"], { pace: "normal", talk: 50 });
    const failing = run(api, api.changePersona, { pace: "more" });
    await vi.waitFor(() => expect(api.queryClient.getQueryData(["twin"])).toEqual({ pace: "more", talk: 50 }));
    slow.resolve({ status: 500, json: {} });
    await failing;
    expect(api.queryClient.getQueryData(["twin"])).toEqual({ pace: "normal", talk: 50 });

    const late = later<Answer>();
    fakeCloud({ "PATCH /space/tovix/twin": () => late.promise });
    const pending = run(api, api.changePersona, { pace: "off" });
    await vi.waitFor(() => expect(api.queryClient.getQueryData(["twin"])).toMatchObject({ pace: "off" }));
    session.signOutReset();
    api.queryClient.setQueryData(["me"], { email: "new@account" });
    late.resolve({ status: 500, json: {} });
    await pending;
    expect(api.queryClient.getQueryData(["twin"])).toBeUndefined();
  });

  it("resets the page when merging switched the account, else refreshes every read", async () => {
    const { api } = await load();
    let switched = false;
    fakeCloud({ "POST /auth/merge": () => ({ json: { switched } }), "GET /auth/me": () => ({ json: { email: "b" } }) });
    api.queryClient.setQueryData(["projects"], []);
    await run(api, api.mergeAccounts, { ticket: "t" });
    expect(api.queryClient.getQueryState(["projects"])?.isInvalidated).toBe(true);
    expect(api.sessionGeneration()).toBe(0);

    switched = true;
    localStorage.setItem("tovix.outbox", "[]");
    localStorage.setItem("tovix.accent", "blue");
    await run(api, api.mergeAccounts, { ticket: "t" });
    expect(api.sessionGeneration()).toBe(1);
    expect(api.queryClient.getQueryData(["projects"])).toBeUndefined();
    expect(Object.keys(localStorage)).toEqual(["tovix.accent"]);
  });

  it("signs out with the cloud whatever it answers and keeps the same keys as the reset", async () => {
    const { api, session } = await load();
    const cloud = fakeCloud({ "POST /auth/logout": () => "drop" });
    for (const k of ["tovix.sidebar", "tovix.sidebarCollapsed", "tovix.outbox", "tovix.appearance", "tovix.chat"])
      localStorage.setItem(k, "1");
    await session.signOutNow();
    expect(cloud.called("POST /auth/logout")).toHaveLength(1);
    expect(Object.keys(localStorage).sort()).toEqual(["tovix.appearance", "tovix.outbox", "tovix.sidebarCollapsed"]);
    expect(api.sessionGeneration()).toBe(1);
  });
});
