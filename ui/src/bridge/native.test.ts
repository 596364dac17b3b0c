import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Internals } from "./framework";

type Native = typeof import("./native");

// A stand-in for the program's side of the bridge: records every command and
// lets the test answer each one and push channel messages.
function fakeBridge() {
  const calls: {
    cmd: string;
    args: Record<string, unknown>;
    resolve: (v: unknown) => void;
    reject: (e: unknown) => void;
  }[] = [];
  const channels = new Map<number, (m: unknown) => void>();
  let next = 1;
  const internals: Internals = {
    label: "main",
    invoke: (cmd, args) =>
      new Promise((resolve, reject) => {
        // Arguments cross the bridge as JSON, as they do in the program.
        calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})), resolve, reject });
      }),
    channel: (fn) => {
      const id = next++;
      channels.set(id, fn);
      return id;
    },
    dropChannel: (id) => channels.delete(id),
    listen: () => next++,
    unlisten: () => {},
  };
  return { internals, calls, channels, named: (cmd: string) => calls.filter((c) => c.cmd === cmd) };
}

async function loadInApp(bridge: ReturnType<typeof fakeBridge>): Promise<Native> {
  window.__TOVIX_INTERNALS__ = bridge.internals;
  vi.resetModules();
  return import("./native");
}

async function loadInBrowser(): Promise<Native> {
  delete window.__TOVIX_INTERNALS__;
  vi.resetModules();
  return import("./native");
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  delete window.__TOVIX_INTERNALS__;
});

describe("in a browser", () => {
  it("falls back without calling and addresses the page's own origin", async () => {
    const native = await loadInBrowser();
    expect(native.inApp).toBe(false);
    await expect(native.command("app_info", {}, null)).resolves.toBeNull();
    await expect(native.command("app_info", {})).resolves.toBeUndefined();
    expect(native.apiUrl("/auth/me")).toBe("/api/auth/me");
    await expect(native.serverOrigin()).resolves.toBe(window.location.origin);
    expect(native.homeFolder()).toBe("");
  });
});

describe("inside the app", () => {
  let bridge: ReturnType<typeof fakeBridge>;
  let native: Native;
  beforeEach(async () => {
    bridge = fakeBridge();
    native = await loadInApp(bridge);
  });

  it("calls commands and lets failures through", async () => {
    expect(native.inApp).toBe(true);
    expect(native.apiUrl("/auth/me")).toBe("tovix://api.localhost/api/auth/me");
    const ok = native.command("app_info", {}, null);
    const bad = native.command("open_external", { url: "ftp://x" }, null);
    bridge.named("app_info")[0].resolve({ version: "1.0.9" });
    bridge.named("open_external")[0].reject("只能打开网址");
    await expect(ok).resolves.toEqual({ version: "1.0.9" });
    await expect(bad).rejects.toBe("只能打开网址");
  });

  it("asks app_info for the server once for every caller, and keeps empty text on failure", async () => {
    const a = native.serverOrigin();
    const b = native.serverOrigin();
    expect(bridge.named("app_info")).toHaveLength(1);
    bridge.named("app_info")[0].resolve({ server: "https://cloud.example" });
    await expect(Promise.all([a, b])).resolves.toEqual(["https://cloud.example", "https://cloud.example"]);

    const other = fakeBridge();
    const again = await loadInApp(other);
    const failing = again.serverOrigin();
    other.named("app_info")[0].reject("没连上");
    await expect(failing).resolves.toBe("");
  });

  it("reads the home folder once through the path module", async () => {
    // The path module loads on demand, so its call comes a little later.
    await vi.waitFor(() => expect(bridge.named("plugin:path|resolve_directory")).toHaveLength(1));
    const home = bridge.named("plugin:path|resolve_directory");
    expect(home[0].args).toEqual({ directory: "home" });
    expect(native.homeFolder()).toBe("");
    home[0].resolve("/home/ada");
    await vi.waitFor(() => expect(native.homeFolder()).toBe("/home/ada"));
  });

  it("shows the web panel only while wanted and no overlay is open", async () => {
    native.setPanelWanted(true);
    native.changeOverlayCount(1);
    native.changeOverlayCount(-1);
    native.changeOverlayCount(-1);
    native.changeOverlayCount(-1);
    native.changeOverlayCount(1);
    expect(bridge.named("web_show").map((c) => c.args.on)).toEqual([true, false, true, true, true, false]);
  });

  it("relays stream messages in order and drops them after close", async () => {
    const stream = native.openEventStream("/api/space/events?x=1");
    const open = bridge.named("stream_open")[0];
    expect(open.args.path).toBe("/space/events?x=1");
    const channelId = (open.args.channel as { __tovixChannel: number }).__tovixChannel;
    const seen: string[] = [];
    stream.onopen = () => seen.push("open");
    stream.onmessage = (e) => seen.push(`message:${e.data}`);
    stream.onerror = () => seen.push("error");
    const push = bridge.channels.get(channelId)!;
    push({ kind: "open" });
    push({ kind: "message", data: "a" });
    push({ kind: "message", data: "b" });
    push({ kind: "end" });
    open.resolve(7);
    await flush();
    expect(stream.id).toBe(7);
    stream.close();
    push({ kind: "message", data: "late" });
    expect(seen).toEqual(["open", "message:a", "message:b", "error"]);
    expect(bridge.named("stream_close").map((c) => c.args)).toEqual([{ id: 7 }]);
  });

  it("closes the native stream as soon as its id arrives when closed early", async () => {
    const stream = native.openEventStream("/api/s");
    stream.close();
    expect(bridge.named("stream_close")).toHaveLength(0);
    bridge.named("stream_open")[0].resolve(3);
    await flush();
    expect(bridge.named("stream_close").map((c) => c.args)).toEqual([{ id: 3 }]);
  });

  it("reports a failed stream_open once, and not after close", async () => {
    const errors: unknown[] = [];
    const a = native.openEventStream("/api/a");
    a.onerror = (e) => errors.push(e);
    bridge.named("stream_open")[0].reject("没连上");
    const b = native.openEventStream("/api/b");
    b.onerror = (e) => errors.push(e);
    b.close();
    bridge.named("stream_open")[1].reject("没连上");
    await flush();
    expect(errors).toEqual(["没连上"]);
  });
});
