import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCloud, later, type Answer } from "../testing/cloud";
import { fakeBridge } from "../testing/bridge";

// Fresh modules per test: the offline flag, session generation and caches start anew.
async function load(inApp = false) {
  if (inApp) window.__TOVIX_INTERNALS__ = fakeBridge().internals;
  else delete window.__TOVIX_INTERNALS__;
  vi.resetModules();
  const api = await import("./index");
  const nav = await import("../features/nav");
  const toasts = await import("../kit/stores/toasts");
  return { api, nav, toasts };
}

beforeEach(() => {
  localStorage.clear();
  window.location.hash = "";
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__TOVIX_INTERNALS__;
});

const long = "字".repeat(12_344) + "😀";

describe("error replies and transport failures", () => {
  const cases: [string, Answer, number, string, boolean][] = [
    ["dropped connection", "drop", 0, "网络断了，好了会自己接上", true],
    ["502 from a slow cloud", { status: 502, json: { detail: "服务器太久没回" } }, 502, "服务器太久没回，过会儿再试", false],
    ["502 otherwise", { status: 502, json: { detail: "Bad Gateway" } }, 502, "网络断了，好了会自己接上", true],
    ["503 that is no JSON", { status: 503, text: "<html>Service Unavailable</html>" }, 503, "网络断了，好了会自己接上", true],
    ["504 without a body", { status: 504 }, 504, "网络断了，好了会自己接上", true],
    ["500 without detail", { status: 500, json: {} }, 500, "服务器出了点问题，过一会儿再试", false],
    ["500 that is no JSON", { status: 500, text: "oops" }, 500, "服务器出了点问题，过一会儿再试", false],
    ["500 with the framework's detail", { status: 500, json: { detail: "Internal Server Error" } }, 500, "服务器出了点问题，过一会儿再试", false],
    ["404 Not Found", { status: 404, json: { detail: "Not Found" } }, 404, "没找到", false],
    ["405", { status: 405, json: { detail: "Method Not Allowed" } }, 405, "没办成，再试一次", false],
    ["400 without detail", { status: 400, json: {} }, 400, "没办成，再试一次", false],
    ["400 whose body is a JSON list", { status: 400, json: ["x"] }, 400, "没办成，再试一次", false],
    ["409 with the cloud's own text", { status: 409, json: { detail: "名字已经有了" } }, 409, "名字已经有了", false],
    [
      "422 too long, counted in code points and grouped",
      { status: 422, json: { detail: [{ type: "string_too_long", loc: ["body", "text"], input: long, ctx: { max_length: 8000 } }] } },
      422,
      "这句太长了（12,345 字，最多 8,000 字）",
      false,
    ],
    [
      "422 naming the fields",
      { status: 422, json: { detail: [{ type: "missing", loc: ["body", "schedule", 0, "when"] }, { type: "x", loc: ["body", "y"] }] } },
      422,
      "填的内容不对（schedule.when），改一下再试",
      false,
    ],
    ["422 naming only the body", { status: 422, json: { detail: [{ type: "missing", loc: ["body"] }] } }, 422, "填的内容不对，改一下再试", false],
  ];

  it.each(cases)("%s", async (_name, answer, status, message, offline) => {
    const { api } = await load();
    const cloud = fakeCloud({ "GET /ok": () => ({ json: {} }), "GET /x": () => answer });
    await api.requestJson("/ok");
    const err = await api.requestJson("/x").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(api.ApiError);
    expect(err).toMatchObject({ status, message });
    expect((err as InstanceType<typeof api.ApiError>).body).toBeTypeOf("object");
    expect(api.isOffline()).toBe(offline);
    // Any answered request clears the flag again.
    await api.requestJson("/ok");
    expect(api.isOffline()).toBe(false);
    expect(cloud.calls.length).toBe(3);
  });

  it("gives the message rule's fallbacks when called directly", async () => {
    const { api } = await load();
    expect(api.errorText(418, undefined)).toBe("没办成（418），再试一次");
    expect(api.errorText(503, "")).toBe("服务器出了点问题，过一会儿再试");
    expect(api.errorText(400, [], "没办成，再试一次")).toBe("没办成，再试一次");
    expect(api.errorText(422, [{ type: "string_too_long", input: 5, ctx: { max_length: 3 }, loc: ["body", "n"] }])).toBe("填的内容不对（n），改一下再试");
  });

  it("reads JSON answers, 204 as undefined, and a success that is no JSON as a server fault", async () => {
    const { api } = await load();
    fakeCloud({
      "GET /a": () => ({ json: { items: [1] } }),
      "POST /b": () => ({ status: 204 }),
      "GET /c": () => ({ text: "<html>" }),
    });
    await expect(api.requestJson("/a")).resolves.toEqual({ items: [1] });
    await expect(api.requestJson("/b", api.postJson({}))).resolves.toBeUndefined();
    await expect(api.requestJson("/c")).rejects.toMatchObject({ status: 200, message: "服务器出了点问题，过一会儿再试" });
  });

  it("sends the client header and a JSON type for bodies other than forms; the caller's headers win", async () => {
    const { api } = await load();
    const cloud = fakeCloud({ "POST /j": () => ({ json: {} }), "POST /f": () => ({ json: {} }), "POST /o": () => ({ json: {} }) });
    await api.requestJson("/j", api.postJson({ a: 1 }));
    await api.requestJson("/f", { method: "POST", body: new FormData() });
    await api.requestJson("/o", { method: "POST", body: "x", headers: { "Content-Type": "application/octet-stream" } });
    const [j, f, o] = cloud.calls;
    expect(j.headers.get("x-tovix-client")).toBe("linux/1.0.9+dev");
    expect(j.headers.get("content-type")).toBe("application/json");
    expect(j.body).toEqual({ a: 1 });
    expect(f.headers.get("content-type")).toBeNull();
    expect(o.headers.get("content-type")).toBe("application/octet-stream");
  });

  it("does not count a read the page cancelled as a network failure", async () => {
    const { api } = await load();
    fakeCloud({ "GET /x": () => ({ json: {} }) });
    const ctl = new AbortController();
    ctl.abort();
    await expect(api.request("/x", { signal: ctl.signal })).rejects.not.toBeInstanceOf(api.ApiError);
    expect(api.isOffline()).toBe(false);
  });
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
    const { api } = await load();
    const me = later<Answer>();
    const down = later<Answer>();
    fakeCloud({ "GET /auth/me": () => me.promise, "GET /space/todo": () => down.promise });
    const account = api.queryClient.fetchQuery(api.accountQuery()).catch(() => "cancelled");
    const todo = api.requestJson("/space/todo").catch((e: unknown) => e);
    await Promise.resolve();
    api.signOutReset();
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
    window.__TOVIX_INTERNALS__ = bridge.internals;
    vi.resetModules();
    const api = await import("./index");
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
