import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MutationObserver, QueryObserver } from "@tanstack/react-query";
import { fakeCloud, later, type Answer } from "../testing/cloud";

async function load() {
  delete window.__TOVIX_INTERNALS__;
  vi.resetModules();
  return import("./index");
}
type Api = Awaited<ReturnType<typeof load>>;

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("activity and polling", () => {
  it("polls fast while busy and for 30 s after, then at the slow interval", async () => {
    const api = await load();
    vi.useFakeTimers();
    const folders = api.pollInterval(3000, 15_000);
    const chat = api.pollInterval(2000);
    expect([folders(), chat()]).toEqual([15_000, 10_000]);
    const release = api.holdBusy();
    const other = api.holdBusy();
    expect([folders(), chat()]).toEqual([3000, 2000]);
    release();
    release();
    vi.advanceTimersByTime(60_000);
    expect(folders()).toBe(3000);
    other();
    vi.advanceTimersByTime(29_999);
    expect(folders()).toBe(3000);
    vi.advanceTimersByTime(1);
    expect(folders()).toBe(15_000);
  });

  it("switches the folder list to a search key without polling, and back", async () => {
    const api = await load();
    vi.useFakeTimers();
    const cloud = fakeCloud({
      "GET /space/projects": (c) => ({
        json: { items: [{ id: c.query.get("q") ?? "all", name: "n", kind: "project" }] },
      }),
    });
    const observer = new QueryObserver(api.queryClient, api.foldersQuery());
    const seen: unknown[] = [];
    const stop = observer.subscribe((r) => seen.push(r.data));
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(15_000);
    const listed = cloud.calls.filter((c) => !c.query.has("q")).length;
    expect(listed).toBe(2);

    observer.setOptions(api.foldersQuery("报告"));
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(60_000);
    const searched = cloud.calls.filter((c) => c.query.get("q") === "报告");
    expect(searched).toHaveLength(1);
    expect(cloud.calls.filter((c) => !c.query.has("q")).length).toBe(listed);
    expect(api.queryClient.getQueryData(["projects", "search", "报告"])).toEqual([
      { id: "报告", name: "n", kind: "project" },
    ]);

    observer.setOptions(api.foldersQuery(""));
    await vi.advanceTimersByTimeAsync(30_000);
    expect(cloud.calls.filter((c) => !c.query.has("q")).length).toBeGreaterThanOrEqual(listed + 2);
    stop();
  });
});

describe("catalogue reads", () => {
  it("reads stale data again when the window regains focus, not fresh data", async () => {
    const api = await load();
    const cloud = fakeCloud({ "GET /space/threads": () => ({ json: { items: [] } }) });
    // The page's provider mounts the client, which then follows focus.
    api.queryClient.mount();
    const stop = new QueryObserver(api.queryClient, { ...api.recentChatsQuery(), refetchInterval: false }).subscribe(
      () => {},
    );
    await vi.waitFor(() => expect(cloud.calls).toHaveLength(1));
    window.dispatchEvent(new Event("focus"));
    await new Promise((r) => setTimeout(r, 20));
    expect(cloud.calls).toHaveLength(1);
    api.queryClient.invalidateQueries({ queryKey: ["recent-threads"], refetchType: "none" });
    window.dispatchEvent(new Event("focus"));
    await vi.waitFor(() => expect(cloud.calls).toHaveLength(2));
    stop();
    api.queryClient.unmount();
  });

  it("scopes to the open folder and chat and encodes identifiers and file paths", async () => {
    const api = await load();
    expect(api.scoped("/space/needs", null)).toBe("/space/needs");
    expect(api.scoped("/space/chat?decisions=1", "f 1", "c&2")).toBe(
      "/space/chat?decisions=1&project=f%201&chat=c%262",
    );
    expect(api.fileAddress("a b/c#d.txt", "f1")).toBe("/api/space/files/a%20b/c%23d.txt?project=f1");
    expect(api.previewAddress("x/y z", null)).toBe("/api/space/preview/x/y%20z");
    expect(api.previewAddress("x", "p/1")).toBe("/api/space/projects/p%2F1/preview/x");
    expect(api.orgFileAddress("o", "i", "f.pdf", "turn 3")).toBe("/api/orgs/o/items/i/files/f.pdf?part=turn%203");
  });

  it("keeps only the items of list replies and reads a missing consent as null", async () => {
    const api = await load();
    fakeCloud({
      "GET /space/projects/f1/threads": () => ({ json: { items: [{ id: "c1" }], more: false } }),
      "GET /space/hands": () => ({ json: { items: [{ id: "d1" }] } }),
      "GET /space/ai-consent": () => ({ status: 404, json: { detail: "Not Found" } }),
    });
    await expect(api.queryClient.fetchQuery(api.folderChatsQuery("f1"))).resolves.toEqual([{ id: "c1" }]);
    await expect(api.queryClient.fetchQuery(api.handsQuery())).resolves.toEqual({ items: [{ id: "d1" }] });
    await expect(api.queryClient.fetchQuery(api.aiConsentQuery())).resolves.toBeNull();
  });

  it("retries the account only after transport failures and 5xx, up to 3 times", async () => {
    const api = await load();
    const answers: Answer[] = [];
    const cloud = fakeCloud({ "GET /auth/me": () => answers.shift() ?? { status: 500, json: {} } });
    const me = () => api.queryClient.fetchQuery({ ...api.accountQuery(), retryDelay: 0 }).catch((e: unknown) => e);
    expect(await me()).toMatchObject({ status: 500 });
    expect(cloud.called("GET /auth/me")).toHaveLength(4);
    api.queryClient.clear();
    answers.push("drop", { status: 401, json: {} });
    expect(await me()).toMatchObject({ status: 401 });
    expect(cloud.called("GET /auth/me")).toHaveLength(6);
  });

  it("pages the decisions log by the last item's time while the reply says more", async () => {
    const api = await load();
    const cloud = fakeCloud({
      "GET /space/decisions": (c) =>
        c.query.get("before")
          ? { json: { items: [{ id: "3", decidedAt: 10 }], more: false } }
          : {
              json: {
                items: [
                  { id: "1", decidedAt: 30 },
                  { id: "2", decidedAt: 20 },
                ],
                more: true,
              },
            },
    });
    const pages = await api.queryClient.fetchInfiniteQuery({ ...api.decisionsQuery("approve"), pages: 3 });
    expect(pages.pages.map((p) => p.items.map((i) => i.id))).toEqual([["1", "2"], ["3"]]);
    expect(cloud.calls.map((c) => c.query.toString())).toEqual([
      "limit=50&kind=approve",
      "limit=50&kind=approve&before=20",
    ]);
  });
});

describe("catalogue writes", () => {
  const run = <V>(api: Api, options: object, vars: V) =>
    new MutationObserver(api.queryClient, options as never).mutate(vars as never).catch((e: unknown) => e);

  it.each([
    ["", "新对话"],
    ["  \n\t\n", "新对话"],
    ["\n  第一行  \n第二行", "第一行"],
    ["字".repeat(50), "字".repeat(40)],
    ["😀".repeat(41), "😀".repeat(40)],
  ])("names a chat folder from %j", async (text, name) => {
    const api = await load();
    const cloud = fakeCloud({ "POST /space/projects": () => ({ json: { id: "n1" } }) });
    expect(await run(api, api.createChatFolder, text)).toEqual({ id: "n1" });
    expect(cloud.calls[0].body).toEqual({ name, kind: "chat" });
  });

  it("refreshes the waiting lists after a decision, even a failed one", async () => {
    const api = await load();
    fakeCloud({ "POST /space/needs/n1/approve": () => ({ status: 500, json: {} }) });
    const keys = [
      ["needs", "f1"],
      ["todo"],
      ["away", 5],
      ["chat", "f1", null],
      ["decisions", null],
      ["defaults"],
      ["projects"],
    ];
    for (const k of keys) api.queryClient.setQueryData(k, {});
    expect(await run(api, api.decide, { id: "n1", action: "approve" })).toMatchObject({ status: 500 });
    const stale = keys.map((k) => api.queryClient.getQueryState(k)?.isInvalidated);
    expect(stale).toEqual([true, true, true, true, true, true, false]);
  });

  it("sends a decision with its defaults and optional fields", async () => {
    const api = await load();
    const cloud = fakeCloud({ "POST /space/needs/n%2F1/reject": () => ({ json: {} }) });
    await run(api, api.decide, { id: "n/1", action: "reject", policy: "always" });
    expect(cloud.calls[0].body).toEqual({ note: "", via: "app", policy: "always" });
  });

  it("shows a route change at once, puts back only the changed kinds on failure, and rereads after the last write", async () => {
    const api = await load();
    const first = later<Answer>();
    const second = later<Answer>();
    const cloud = fakeCloud({
      "PUT /space/routes": () => (cloud.called("PUT /space/routes").length === 1 ? first.promise : second.promise),
    });
    api.queryClient.setQueryData(["routes"], { kinds: [], routes: { done: "app", ask: "app" } });
    const a = run(api, api.changeRoutes, { done: "wechat" });
    const b = run(api, api.changeRoutes, { news: "wechat", ask: "wechat" });
    await vi.waitFor(() => expect(cloud.called("PUT /space/routes")).toHaveLength(2));
    expect(api.queryClient.getQueryData(["routes"])).toMatchObject({
      routes: { done: "wechat", ask: "wechat", news: "wechat" },
    });
    first.resolve({ json: {} });
    await a;
    expect(api.queryClient.getQueryState(["routes"])?.isInvalidated).toBe(false);
    second.resolve({ status: 500, json: {} });
    await b;
    expect(cloud.calls[1].body).toEqual({ routes: { news: "wechat", ask: "wechat" } });
    expect(api.queryClient.getQueryData(["routes"])).toMatchObject({
      routes: { done: "wechat", ask: "app", news: "app" },
    });
    expect(api.queryClient.getQueryState(["routes"])?.isInvalidated).toBe(true);
  });

  it("gives a kind that had no route back to the app", async () => {
    const api = await load();
    fakeCloud({ "PUT /space/routes": () => ({ status: 500, json: {} }) });
    api.queryClient.setQueryData(["routes"], { routes: { done: "app", ask: "wechat" } });
    await run(api, api.changeRoutes, { ask: "app", news: "wechat" });
    expect(api.queryClient.getQueryData(["routes"])).toEqual({ routes: { done: "app", ask: "wechat", news: "app" } });
  });

  it("writes a new pull request onto its change in the cache", async () => {
    const api = await load();
    fakeCloud({ "POST /space/projects/f1/changes/pr": () => ({ json: { pr: { number: 7 } } }) });
    api.queryClient.setQueryData(["changes", "f1"], [{ source: "s1" }, { source: "s2" }]);
    await run(api, api.openPullRequest, { folder: "f1", source: "s2" });
    expect(api.queryClient.getQueryData(["changes", "f1"])).toEqual([
      { source: "s1" },
      { source: "s2", pr: { number: 7 } },
    ]);
  });
});
