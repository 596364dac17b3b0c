import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MutationObserver, QueryObserver } from "@tanstack/react-query";
import { fakeCloud, type Answer, type Call } from "../../testing/cloud";
import { fakeBridge, type FakeBridge } from "../../testing/bridge";
import type { EventStream } from "../../bridge/native";

const rows = (...seqs: number[]) =>
  seqs.map((seq) =>
    seq % 2
      ? { seq, role: "user", kind: "steer", content: `问${seq}`, at: seq }
      : { seq, role: "assistant", content: `答${seq}`, at: seq },
  );

const FOLDERS = [
  { id: "cloud", name: "云上", kind: "project", localDevice: null },
  { id: "here", name: "本机", kind: "project", localDevice: "lnx-test" },
  { id: "away", name: "别处", kind: "project", localDevice: "other-pc" },
];

let bridge: FakeBridge;

async function load(opts: { inApp?: boolean } = {}) {
  bridge = fakeBridge("lnx-test");
  if (opts.inApp === false) delete window.__TOVIX_INTERNALS__;
  else window.__TOVIX_INTERNALS__ = bridge.internals;
  vi.resetModules();
  const api = await import("..");
  const session = await import("../../session");
  session.startSession();
  const sync = await import("./sync");
  const chat = await import("./chat");
  const store = await import("./store");
  return { api, session, sync, chat, store };
}

function cloudWith(extra: Record<string, (c: Call) => Answer | Promise<Answer>> = {}) {
  return fakeCloud({
    "GET /space/projects": (c) => ({ json: { items: c.query.get("archived") ? [] : FOLDERS } }),
    "GET /space/hands": () => ({ json: { items: [{ id: "lnx-test" }, { id: "other-pc" }] } }),
    "GET /space/projects/here/threads": () => ({
      json: {
        items: [
          { id: "t-main", primary: true, title: "" },
          { id: "t2", title: "第二条" },
        ],
      },
    }),
    "POST /space/chat/outbox/ack": () => ({ json: {} }),
    ...Object.fromEntries(FOLDERS.map((f) => [`GET /space/projects/${f.id}`, () => ({ json: f })])),
    ...extra,
  });
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__TOVIX_INTERNALS__;
});

describe("where a chat lives", () => {
  it("tells cloud, elsewhere and local chats apart, finding the main chat's key", async () => {
    const { sync } = await load();
    const cloud = cloudWith({ "GET /space/chat": () => ({ json: { taskId: "t-main", busy: false } }) });
    expect(await sync.resolveLocalChat("cloud", null)).toBeNull();
    expect(await sync.resolveLocalChat("away", "c1")).toBe("elsewhere");
    expect(await sync.resolveLocalChat("here", "t2")).toEqual({ key: "t2", busy: false });
    expect(await sync.resolveLocalChat("here", null)).toEqual({ key: "t-main", busy: false });
    expect(cloud.called("GET /space/chat")[0].query.get("project")).toBe("here");
  });

  it("counts this computer only when the space lists it among its devices", async () => {
    const { sync } = await load();
    cloudWith({ "GET /space/hands": () => ({ json: { items: [{ id: "other-pc" }] } }) });
    await expect(sync.thisDevice()).resolves.toBe("");
    expect(await sync.resolveLocalChat("here", "t2")).toBe("elsewhere");
  });

  it("asks for the device every 5 s inside the app until it is known", async () => {
    const { api, sync } = await load();
    vi.useFakeTimers();
    bridge.device = "";
    const observer = new QueryObserver(api.queryClient, sync.thisDeviceQuery());
    const stop = observer.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(10_000);
    bridge.device = "lnx-test";
    await vi.advanceTimersByTimeAsync(30_000);
    expect(bridge.commands.filter((c) => c.cmd === "hand_device")).toHaveLength(4);
    expect(observer.getCurrentResult().data).toBe("lnx-test");
    stop();
  });

  it("shows a chat of another computer's folder as empty and sends it through the cloud", async () => {
    const { api, chat } = await load();
    const cloud = cloudWith({ "POST /space/chat": () => ({ json: { ok: true } }) });
    await expect(api.queryClient.fetchQuery(chat.chatQuery("away", "c1"))).resolves.toEqual({
      taskId: "c1",
      busy: false,
      messages: [],
    });
    await new MutationObserver(api.queryClient, chat.say).mutate({ folder: "away", chat: "c1", text: "你好" });
    expect(cloud.called("POST /space/chat")[0]).toMatchObject({ body: { text: "你好" } });
    expect(cloud.called("POST /space/chat")[0].query.toString()).toBe("project=away&chat=c1");
    expect(cloud.called("GET /space/chat/outbox")).toHaveLength(0);
  });

  it("fails outside the app and raises the store's own text", async () => {
    const { store } = await load({ inApp: false });
    await expect(store.loadRows("x")).rejects.toThrow("在 App 里才有");
    const inside = await load();
    bridge.failNext.set("chat_load", { ok: false, code: "io", error: "读不出本机的记录" });
    await expect(inside.store.loadRows("x")).rejects.toMatchObject({ message: "读不出本机的记录", code: "io" });
  });
});

describe("pulling a transcript", () => {
  it.each([
    [
      "saves a whole transcript and acknowledges it",
      { running: false, ran: true, items: rows(1, 2), seq: 2 },
      { running: false, pulled: true, ran: true },
      true,
    ],
    [
      "does not save an outbox that does not start at seq 1",
      { running: false, ran: true, items: rows(3, 4), seq: 4 },
      { running: false, pulled: false, ran: true },
      false,
    ],
    [
      "leaves a running turn to the cloud",
      { running: true, ran: true, items: rows(1, 2), seq: 2 },
      { running: true, pulled: false, ran: true },
      false,
    ],
  ])("%s", async (_name, outbox, result, saved) => {
    const { sync } = await load();
    const cloud = cloudWith({ "GET /space/chat/outbox": () => ({ json: outbox }) });
    await expect(sync.pullTranscript("here", "t2")).resolves.toEqual(result);
    expect(bridge.transcripts.has("t2")).toBe(saved);
    const acks = cloud.called("POST /space/chat/outbox/ack");
    expect(acks.map((c) => c.body)).toEqual(saved ? [{ seq: 2 }] : []);
    if (saved) {
      expect(bridge.transcripts.get("t2")).toEqual({ project: "here", rows: outbox.items, seq: 2 });
      expect(acks[0].query.toString()).toBe("project=here&chat=t2&device=lnx-test");
    }
  });

  it("reads the outbox again after a conflicting acknowledgement, up to three times in all", async () => {
    const { sync } = await load();
    const acks: Answer[] = [{ status: 409, json: {} }, { json: {} }];
    const outboxes = [rows(1, 2), rows(1, 2, 3, 4)];
    const cloud = cloudWith({
      "GET /space/chat/outbox": () => {
        const items = outboxes.shift() ?? rows(1, 2, 3, 4);
        return { json: { running: false, ran: true, items, seq: items.length } };
      },
      "POST /space/chat/outbox/ack": () => acks.shift() ?? { status: 409, json: {} },
    });
    await expect(sync.pullTranscript("here", "t2")).resolves.toEqual({ running: false, pulled: true, ran: true });
    expect(bridge.transcripts.get("t2")?.seq).toBe(4);
    expect(cloud.called("GET /space/chat/outbox")).toHaveLength(2);

    await expect(sync.pullTranscript("here", "t2")).resolves.toMatchObject({ pulled: true });
    expect(cloud.called("GET /space/chat/outbox")).toHaveLength(5);

    cloud.on("POST /space/chat/outbox/ack", () => ({ status: 500, json: {} }));
    await expect(sync.pullTranscript("here", "t2")).rejects.toMatchObject({ status: 500 });
  });

  it("does not write an old session's transcript after a sign-out", async () => {
    const { session, sync } = await load();
    let release!: () => void;
    cloudWith({
      "GET /space/chat/outbox": () =>
        new Promise<Answer>((r) => {
          release = () => r({ json: { running: false, ran: true, items: rows(1, 2), seq: 2 } });
        }),
    });
    const pull = sync.pullTranscript("here", "t2");
    await vi.waitFor(() => expect(release).toBeTypeOf("function"));
    session.signOutReset();
    release();
    await expect(pull).resolves.toMatchObject({ pulled: false });
    expect(bridge.transcripts.size).toBe(0);
  });
});

describe("reading and sending a chat kept here", () => {
  it("renders the last rows of the local transcript, or the cloud's view while a turn runs", async () => {
    const { api, chat } = await load();
    let running = false;
    const cloud = cloudWith({
      "GET /space/chat/outbox": () => ({ json: { running, ran: true, items: [], seq: 0 } }),
      "POST /space/chat/render": (c) => ({
        json: { taskId: "t2", messages: (c.body as { transcript: unknown[] }).transcript },
      }),
      "GET /space/chat": () => ({ json: { taskId: "t2", busy: true, messages: [{ seq: 9 }] } }),
    });
    bridge.transcripts.set("t2", {
      project: "here",
      seq: 4,
      rows: [...rows(1, 2, 3), { seq: 4, role: "assistant", content: "  " }, { seq: "x" }],
    });
    const view = await api.queryClient.fetchQuery(chat.chatQuery("here", "t2"));
    expect(view.messages).toEqual(rows(1, 2, 3));
    expect(cloud.called("POST /space/chat/render")[0].query.toString()).toBe(
      "decisions=1&project=here&chat=t2&device=lnx-test",
    );

    running = true;
    api.queryClient.clear();
    await expect(api.queryClient.fetchQuery(chat.chatQuery("here", "t2"))).resolves.toMatchObject({ busy: true });
    expect(cloud.called("GET /space/chat")[0].query.toString()).toBe("decisions=1&project=here&chat=t2");
  });

  it("sends the local transcript, and after a conflict takes the cloud's copy and sends again", async () => {
    const { sync } = await load();
    const said: Answer[] = [{ status: 409, json: { detail: "对话已经变了" } }, { json: { ok: true } }];
    const cloud = cloudWith({
      "POST /space/chat": () => said.shift() ?? { json: { ok: true } },
      "GET /space/chat/outbox": () => ({ json: { running: false, ran: true, items: rows(1, 2, 3, 4), seq: 4 } }),
    });
    bridge.transcripts.set("t2", { project: "here", seq: 2, rows: rows(1, 2) });
    await sync.sayLocal("here", "t2", "再问", false);
    expect(cloud.called("POST /space/chat").map((c) => c.body)).toEqual([
      { text: "再问", transcript: rows(1, 2) },
      { text: "再问", transcript: rows(1, 2, 3, 4) },
    ]);
    await sync.sayLocal("here", "t2", "忙着", true);
    expect(cloud.called("POST /space/chat")[2].body).toEqual({ text: "忙着" });
  });

  it.each([
    ["a running turn sends without transcript", { running: true, ran: true, items: [] }, { text: "嗨" }],
    ["a chat that never ran starts empty", { running: false, ran: false, items: [] }, { text: "嗨", transcript: [] }],
    [
      "a pulled transcript goes along",
      { running: false, ran: true, items: rows(1, 2), seq: 2 },
      { text: "嗨", transcript: rows(1, 2) },
    ],
  ])("with nothing stored here, %s", async (_name, outbox, body) => {
    const { sync } = await load();
    const cloud = cloudWith({
      "GET /space/chat/outbox": () => ({ json: outbox }),
      "POST /space/chat": () => ({ json: {} }),
    });
    await sync.sayLocal("here", "t2", "嗨", false);
    expect(cloud.called("POST /space/chat")[0].body).toEqual(body);
  });

  it("refuses to continue a chat that ran before but has no record here", async () => {
    const { sync } = await load();
    const cloud = cloudWith({ "GET /space/chat/outbox": () => ({ json: { running: false, ran: true, items: [] } }) });
    await expect(sync.sayLocal("here", "t2", "嗨", false)).rejects.toThrow(
      "这台电脑上没有这条对话的记录（重装过、换过电脑？），在这个文件夹里新开一条对话接着聊",
    );
    expect(cloud.called("POST /space/chat")).toHaveLength(0);
  });

  it("redoes a turn with the local rows, retrying once after a successful pull", async () => {
    const { sync } = await load();
    const redo: Answer[] = [
      { status: 409, json: {} },
      { status: 409, json: { detail: "又变了" } },
    ];
    const cloud = cloudWith({
      "POST /space/chat/redo": () => redo.shift() ?? { json: {} },
      "GET /space/chat/outbox": () => ({ json: { running: false, ran: true, items: rows(1, 2, 3), seq: 3 } }),
    });
    bridge.transcripts.set("t2", { project: "here", seq: 2, rows: rows(1, 2) });
    await expect(sync.redoLocal("here", "t2", 1, "改一下")).rejects.toMatchObject({ message: "又变了" });
    expect(cloud.called("POST /space/chat/redo").map((c) => c.body)).toEqual([
      { seq: 1, text: "改一下", transcript: rows(1, 2) },
      { seq: 1, text: "改一下", transcript: rows(1, 2, 3) },
    ]);
  });

  it("keeps only steering, colleague and non-blank answer rows, in order, with the read fields", async () => {
    const { store } = await load();
    const mixed = [
      { seq: 3, role: "assistant", content: "c", extra: 1, active: true },
      { seq: 1, role: "user", kind: "steer", content: "a" },
      { seq: 2, role: "tool", content: "x" },
      { seq: 4, role: "user", kind: "colleague", content: "d" },
      { seq: 5, role: "assistant", content: "e" },
    ];
    expect(store.lastRows(mixed).map((r) => r.seq)).toEqual([1, 3, 4, 5]);
    expect(store.lastRows(mixed, 2, 5)).toEqual([
      { seq: 3, role: "assistant", content: "c", active: true },
      { seq: 4, role: "user", kind: "colleague", content: "d" },
    ]);
    expect(store.lastRows(mixed, 0)).toEqual([]);
  });
});

describe("moving and reseeding folders", () => {
  it("moves a folder's transcripts to the cloud and drops them here", async () => {
    const { sync } = await load();
    const cloud = cloudWith({ "POST /space/projects/here/to_cloud": () => ({ json: {} }) });
    bridge.transcripts.set("t-main", { project: "here", seq: 2, rows: rows(1, 2) });
    bridge.transcripts.set("other", { project: "x", seq: 1, rows: rows(1) });
    await sync.moveFolderToCloud("here");
    const sent = cloud.called("POST /space/projects/here/to_cloud")[0];
    expect(sent.body).toEqual({ chats: { "t-main": rows(1, 2) } });
    expect(sent.query.get("device")).toBe("lnx-test");
    expect([...bridge.transcripts.keys()]).toEqual(["other"]);
  });

  it("moves a folder here, pulls its chats and gives what was lost", async () => {
    const { sync } = await load();
    const cloud = cloudWith({
      "POST /space/projects/here/to_local": () => ({ json: { lost: ["t9"] } }),
      "GET /space/chat/outbox": (c) =>
        c.query.get("chat") === "t2" ? { status: 500, json: {} } : { json: { items: rows(1), seq: 1 } },
    });
    await expect(sync.moveFolderHere("here", "lnx-test")).resolves.toEqual(["t9"]);
    expect(cloud.called("POST /space/projects/here/to_local")[0].body).toEqual({ device: "lnx-test" });
    expect([...bridge.transcripts.keys()]).toEqual(["t-main"]);
  });

  it("drops the transcripts of a deleted folder kept here", async () => {
    const { api, sync } = await load();
    const cloud = cloudWith({
      "DELETE /space/projects/here": () => ({ status: 204 }),
      "DELETE /space/projects/cloud": () => ({ status: 204 }),
    });
    bridge.transcripts.set("t2", { project: "here", seq: 1, rows: rows(1) });
    await new MutationObserver(api.queryClient, sync.deleteFolder).mutate({ id: "here", confirm: "本机" });
    expect(cloud.called("DELETE /space/projects/here")[0].query.get("confirm")).toBe("本机");
    expect(bridge.transcripts.size).toBe(0);
    await sync.deleteFolderEverywhere("cloud", "云上");
    expect(cloud.called("GET /space/projects/cloud/threads")).toHaveLength(0);
  });

  it("reseeds every chat kept on the device, going on after a failure", async () => {
    const { api, sync } = await load();
    const loads: Answer[] = [{ status: 500, json: {} }];
    const cloud = cloudWith({
      "GET /space/chat/outbox": (c) => ({ json: { running: c.query.get("chat") === "t-main", items: [] } }),
      "POST /space/chat/outbox/load": () => loads.shift() ?? { json: {} },
    });
    bridge.transcripts.set("t-main", { project: "here", seq: 1, rows: rows(1) });
    bridge.transcripts.set("t2", { project: "here", seq: 2, rows: rows(1, 2) });
    await expect(sync.reseedCloud("lnx-test")).resolves.toBe(false);
    await expect(sync.reseedCloud("lnx-test")).resolves.toBe(true);
    const sent = cloud.called("POST /space/chat/outbox/load");
    expect(sent.map((c) => [c.query.get("chat"), c.query.get("device")])).toEqual([
      ["t2", "lnx-test"],
      ["t2", "lnx-test"],
    ]);
    await expect(sync.reseedCloud("")).resolves.toBe(false);
    cloud.on("GET /space/projects", () => "drop");
    api.queryClient.clear();
    await expect(sync.reseedCloud("lnx-test")).resolves.toBe(false);
  });
});

describe("re-uploading transcripts when the hand comes online", () => {
  // Lets every promise chain of a try run to its end (timers are fake, setImmediate is not).
  const { setImmediate: nextTurn } = globalThis as unknown as { setImmediate: (fn: () => void) => void };
  const settle = async () => {
    for (let i = 0; i < 10; i++) await new Promise<void>((r) => nextTurn(r));
  };
  afterEach(() => vi.useRealTimers());

  function reseedCloud(loads: Answer[]) {
    const cloud = cloudWith({
      "GET /space/chat/outbox": () => ({ json: { running: false, items: [] } }),
      "POST /space/chat/outbox/load": () => loads.shift() ?? { json: {} },
    });
    bridge.transcripts.set("t2", { project: "here", seq: 2, rows: rows(1, 2) });
    return () => cloud.called("POST /space/chat/outbox/load").map((c) => c.query.get("device"));
  }

  it("uploads once per online spell, retries every 30 s while online, and again after going offline", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { sync } = await load();
    const sent = reseedCloud([{ status: 500, json: {} }]);
    const tracker = sync.reseedWhenOnline();
    const step = async (status: string | null, ms = 0) => {
      if (status) tracker.hand(status);
      if (ms) await vi.advanceTimersByTimeAsync(ms);
      await settle();
      return sent().length;
    };
    expect(await step("connecting")).toBe(0);
    expect(await step("online")).toBe(1);
    expect(await step("online")).toBe(1);
    expect(await step(null, 29_999)).toBe(1);
    expect(await step(null, 1)).toBe(2);
    expect(await step("online", 60_000)).toBe(2);
    expect(await step("offline")).toBe(2);
    expect(await step("online")).toBe(3);
    expect(sent()).toEqual(["lnx-test", "lnx-test", "lnx-test"]);
    tracker.stop();
  });

  it("stops retrying when the hand leaves online, and asks for the device before each try", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { sync } = await load();
    const sent = reseedCloud([]);
    const devices = ["", "lnx-test"];
    const tracker = sync.reseedWhenOnline(async () => devices.shift() ?? "lnx-test");
    tracker.hand("online");
    await settle();
    expect(sent()).toEqual([]);
    await vi.advanceTimersByTimeAsync(30_000);
    await settle();
    expect(sent()).toEqual(["lnx-test"]);

    const failing = sync.reseedWhenOnline(async () => "");
    failing.hand("online");
    await settle();
    failing.hand("signedOut");
    await vi.advanceTimersByTimeAsync(120_000);
    await settle();
    expect(sent()).toEqual(["lnx-test"]);
    tracker.stop();
  });
});

describe("searching here", () => {
  it("finds local hits with their folder and chat", async () => {
    const { sync } = await load();
    cloudWith();
    bridge.transcripts.set("t-main", { project: "here", seq: 2, rows: rows(1, 2) });
    bridge.transcripts.set("t2", { project: "here", seq: 1, rows: rows(1) });
    bridge.transcripts.set("gone", { project: "deleted", seq: 1, rows: rows(1) });
    const hits = await sync.searchLocal("问1");
    expect(hits).toEqual([
      {
        projectId: "here",
        chatId: null,
        title: "本机",
        projectName: "本机",
        projectKind: "project",
        seq: 1,
        at: 1,
        author: "you",
        snippet: "问1",
      },
      {
        projectId: "here",
        chatId: "t2",
        title: "第二条",
        projectName: "本机",
        projectKind: "project",
        seq: 1,
        at: 1,
        author: "you",
        snippet: "问1",
      },
    ]);
  });
});

describe("the live reply", () => {
  function fakeStreams() {
    const opened: (EventStream & { address: string })[] = [];
    const open = (address: string) => {
      const s: EventStream & { address: string; closed: boolean } = {
        address,
        onopen: null,
        onmessage: null,
        onerror: null,
        closed: false,
        id: undefined,
        close() {
          s.closed = true;
        },
      };
      opened.push(s);
      return s;
    };
    return { opened, open, last: () => opened[opened.length - 1] };
  }

  it("follows start, snapshot and delta, keeps the text over one drop and empties it on the second", async () => {
    const { api } = await load();
    const live = await import("./liveReply");
    vi.useFakeTimers();
    const streams = fakeStreams();
    let text = "";
    const follow = live.followLiveReply("t 2", (u) => (text = u(text)), streams.open);
    const send = (data: unknown) =>
      streams.last().onmessage?.({ data: typeof data === "string" ? data : JSON.stringify(data) });
    expect(streams.last().address).toBe("/api/space/stream?chat=t%202");
    streams.last().onopen?.();
    send({ type: "delta", text: "你" });
    send({ type: "delta", text: "好" });
    send("not json");
    send({ type: "other", text: "x" });
    expect(text).toBe("你好");
    send({ type: "snapshot", text: "全文" });
    expect(text).toBe("全文");

    streams.last().onerror?.();
    expect(streams.opened[0].closed).toBe(true);
    expect(text).toBe("全文");
    await vi.advanceTimersByTimeAsync(999);
    expect(streams.opened).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(streams.opened).toHaveLength(2);
    streams.last().onerror?.();
    expect(text).toBe("");
    await vi.advanceTimersByTimeAsync(2000);
    expect(streams.opened).toHaveLength(3);
    streams.last().onopen?.();
    send({ type: "snapshot" });
    send({ type: "delta", text: "新" });
    streams.last().onerror?.();
    expect(text).toBe("新");
    await vi.advanceTimersByTimeAsync(1000);
    expect(streams.opened).toHaveLength(4);
    send({ type: "start" });
    expect(text).toBe("");

    // The offline flag changing reconnects at once.
    streams.last().onerror?.();
    const before = streams.opened.length;
    api.queryClient.clear();
    fakeCloud({ "GET /x": () => ({ status: 503, json: {} }) });
    await api.requestJson("/x").catch(() => {});
    expect(streams.opened.length).toBe(before + 1);
    window.dispatchEvent(new Event("online"));
    expect(streams.opened.length).toBe(before + 2);
    follow.stop();
    expect(streams.last().closed).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(streams.opened.length).toBe(before + 2);
  });

  it("waits at most 30 s between attempts", async () => {
    await load();
    const { reconnecting } = await import("../streams");
    vi.useFakeTimers();
    const streams = fakeStreams();
    const r = reconnecting("/api/s", streams.open, { message: () => {} });
    const times: number[] = [];
    for (let i = 0; i < 7; i++) {
      const start = Date.now();
      streams.last().onerror?.();
      const n = streams.opened.length;
      while (streams.opened.length === n) await vi.advanceTimersByTimeAsync(1000);
      times.push(Date.now() - start);
    }
    expect(times).toEqual([1000, 2000, 4000, 8000, 16_000, 30_000, 30_000]);
    r.stop();
  });
});
