import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { Internals } from "../../bridge/framework";
import { fakeCloud, json } from "../../testing/cloud";
import { trayHead } from "./TrayPage";

// Each case loads the page's modules afresh over its own bridge, which takes a while on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

// The program's side of the bridge: records commands, answers the autostart
// plug-in from a flag, and lets the test emit events to the page.
function program() {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const handlers = new Map<string, ((e: { event: string; payload: unknown }) => void)[]>();
  let autostart = false;
  let next = 1;
  const internals: Internals = {
    label: "tray",
    invoke: (cmd, args) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (cmd === "plugin:autostart|is_enabled") return Promise.resolve(autostart);
      if (cmd === "plugin:autostart|enable") autostart = true;
      if (cmd === "plugin:autostart|disable") autostart = false;
      if (cmd === "pet_prefs") return Promise.resolve({ on: true, top: true, size: 128, paused: false });
      return Promise.resolve(null);
    },
    channel: () => next++,
    dropChannel: () => {},
    listen: (event, fn) => {
      handlers.set(event, [...(handlers.get(event) ?? []), fn]);
      return next++;
    },
    unlisten: () => {},
  };
  const emit = (event: string, payload: unknown = null) =>
    act(() => (handlers.get(event) ?? []).forEach((fn) => fn({ event, payload })));
  return { internals, calls, emit, names: () => calls.map((c) => c.cmd) };
}

async function load() {
  const p = program();
  window.__TOVIX_INTERNALS__ = p.internals;
  vi.resetModules();
  const { QueryClientProvider } = await import("@tanstack/react-query");
  const { queryClient } = await import("../../api");
  const tray = await import("./TrayPage");
  const mount = () =>
    render(
      <QueryClientProvider client={queryClient}>
        <tray.TrayPage />
      </QueryClientProvider>,
    );
  return { p, tray, mount };
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__TOVIX_INTERNALS__;
});

const signedIn = (todo: unknown) =>
  fakeCloud({
    "GET /auth/me": () => json({ slug: "a", name: "A", email: "a@example.com" }),
    "GET /space/todo": () => json(todo),
    "GET /space/threads": () => json({ items: [] }),
    "GET /space/defaults": () => json({ defaults: {} }),
  });

describe("the head line", () => {
  it("counts what waits and runs", () => {
    const cases: [boolean, number, number, string][] = [
      [true, 2, 1, "2 件等你拍板，1 件在办"],
      [true, 0, 3, "3 件在办"],
      [true, 1, 0, "1 件等你拍板"],
      [true, 0, 0, "都安静着"],
      [false, 2, 1, "还没登录"],
    ];
    for (const [signed, waiting, running, text] of cases) expect(trayHead(signed, waiting, running)).toBe(text);
  });
});

describe("the flyout", () => {
  const todo = {
    waiting: [{ id: "n1", type: "approval", kind: "tool", title: "跑测试", projectId: "p1" }],
    running: [{ id: "t1", title: "写报告", status: "in_progress", projectId: "p1" }],
    counts: { waiting: 1, running: 1 },
  };

  it("starts the board afresh each time it is shown", async () => {
    const { p, mount } = await load();
    signedIn(todo);
    mount();
    const running = await screen.findByRole("tab", { name: "在办 1" });
    expect(screen.getByText("1 件等你拍板，1 件在办")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "等你 1" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(running);
    expect(screen.getByRole("tab", { name: "在办 1" }).getAttribute("aria-selected")).toBe("true");
    await p.emit("flyout-shown");
    expect(screen.getByRole("tab", { name: "等你 1" }).getAttribute("aria-selected")).toBe("true");
  });

  it("reads the autostart mark each time the menu opens, and flips it", async () => {
    const { p, mount } = await load();
    signedIn(todo);
    mount();
    const more = screen.getByRole("button", { name: "更多" });
    fireEvent.click(more);
    const item = async () =>
      within(await screen.findByRole("menu")).getByRole("menuitemradio", { name: "开机自动打开" });
    await vi.waitFor(() => expect(p.names().filter((c) => c === "plugin:autostart|is_enabled")).toHaveLength(1));
    fireEvent.click(await item());
    await vi.waitFor(() => expect(p.names()).toContain("plugin:autostart|enable"));
    fireEvent.click(more);
    await vi.waitFor(() => expect(p.names().filter((c) => c === "plugin:autostart|is_enabled")).toHaveLength(2));
    await vi.waitFor(async () => expect((await item()).getAttribute("aria-checked")).toBe("true"));
  });

  it("tells the main window which chat to open before showing it", async () => {
    const { p, tray } = await load();
    const before = p.calls.length;
    await tray.openMain("p1");
    expect(p.calls.slice(before)).toEqual([
      { cmd: "plugin:event|emit_to", args: { target: "main", event: "open-chat", payload: "p1" } },
      { cmd: "show_main_window", args: {} },
    ]);
  });

  it("asks a signed-out user to sign in in the main window, without reading the board", async () => {
    const { mount } = await load();
    const c = fakeCloud({ "GET /auth/me": () => json({ detail: "Not authenticated" }, 401) });
    mount();
    expect(await screen.findByText("在主窗口里登录之后，等你拍板的、在办的都在这儿。")).toBeTruthy();
    expect(screen.getByText("还没登录")).toBeTruthy();
    expect(c.called("GET /space/todo")).toEqual([]);
  });
});
