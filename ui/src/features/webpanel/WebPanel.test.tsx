// The web panel page inside the program: a fake bridge stands in for the
// program's browser view and records what the page asks of it.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { fakeBridge } from "../../testing/bridge";

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

async function inApp(answers: Answers = {}) {
  const bridge = fakeBridge();
  const plain = bridge.internals.invoke;
  bridge.internals.invoke = async (cmd, args) => {
    const answer = answers[cmd];
    if (!answer) return plain(cmd, args);
    bridge.commands.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
    return answer(args as Record<string, unknown>);
  };
  window.__TOVIX_INTERNALS__ = bridge.internals;
  vi.resetModules();
  const web = await import(".");
  const kit = await import("../../kit");
  const nav = await import("../../nav");
  const named = (cmd: string) => bridge.commands.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { bridge, web, kit, nav, named };
}

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__TOVIX_INTERNALS__;
});

describe("the address bar", () => {
  it("opens what was typed over the box, and shows a refusal under the bar keeping the old address", async () => {
    const { web, named } = await inApp({
      web_open: (a) => {
        if (String(a.url).includes("192.168")) throw "不能打开局域网里的地址";
        return null;
      },
    });
    render(<web.WebPanel />);
    const field = screen.getByRole("textbox", { name: "网址" });
    act(() => field.focus());
    fireEvent.change(field, { target: { value: "localhost:3000" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await flush();
    expect(named("web_open")).toEqual([{ url: "http://localhost:3000", rect: { x: 0, y: 0, w: 0, h: 0 } }]);
    expect(document.activeElement).not.toBe(field);
    expect((field as HTMLInputElement).value).toBe("");

    act(() => web.followWebState({ url: "http://localhost:3000/", loading: false, refused: null, target: null }));
    act(() => field.focus());
    expect((field as HTMLInputElement).value).toBe("http://localhost:3000/");
    fireEvent.change(field, { target: { value: "192.168.1.1" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("不能打开局域网里的地址");
    expect((field as HTMLInputElement).value).toBe("http://localhost:3000/");
    // The show state is sent again after each opening.
    expect(named("web_show").at(-1)).toEqual({ on: true });
  });

  it("drives back, forward and reload only once a page is shown", async () => {
    const { web, named } = await inApp();
    render(<web.WebPanel />);
    const buttons = ["后退", "前进", "刷新"].map((name) => screen.getByRole("button", { name }));
    expect(buttons.every((b) => b.hasAttribute("disabled"))).toBe(true);
    expect(screen.getByText("输个网址，或者在对话里点 Tovix 给的链接。")).toBeTruthy();
    act(() => web.followWebState({ url: "https://example.org/a", loading: true, refused: null, target: null }));
    expect(screen.getByRole("status", { name: "正在打开" })).toBeTruthy();
    expect(web.webSubtitle(web.webState().url)).toBe("example.org");
    for (const b of buttons) fireEvent.click(b);
    await flush();
    expect(named("web_nav")).toEqual([{ action: "back" }, { action: "forward" }, { action: "reload" }]);
  });
});

describe("the program's view over the page", () => {
  it("is hidden while a dialog is open and no longer wanted once the panel closes", async () => {
    const { web, kit, named } = await inApp();
    const view = render(<web.WebPanel />);
    const release = kit.registerOverlay();
    release();
    release();
    view.unmount();
    expect(named("web_show")).toEqual([{ on: true }, { on: false }, { on: true }, { on: false }]);
  });

  it("is placed at once on each resize and once more 350 ms after the last", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { web, named } = await inApp();
    render(<web.WebPanel />);
    for (let i = 0; i < 4; i++) {
      fireEvent(window, new Event("resize"));
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(named("web_place")).toHaveLength(5);
    await vi.advanceTimersByTimeAsync(web.PLACE_AGAIN_MS - 101);
    expect(named("web_place")).toHaveLength(5);
    await vi.advanceTimersByTimeAsync(1);
    expect(named("web_place")).toHaveLength(6);
    await vi.advanceTimersByTimeAsync(2000);
    expect(named("web_place")).toHaveLength(6);
  });
});

describe("opening a page from anywhere", () => {
  it("switches the right panel to the web page and opens the address, mounted or not", async () => {
    const { web, nav, named } = await inApp();
    nav.navigate({ page: "chat", projectId: "desk", chatId: null, panel: null });
    await web.openWebPage("https://example.org/x");
    expect(nav.navigation.getState().panel).toBe("web");
    render(<web.WebPanel />);
    await flush();
    await act(() => web.openWebPage("https://example.org/y"));
    await flush();
    expect(named("web_open").map((a) => a.url)).toEqual(["https://example.org/x", "https://example.org/y"]);
    expect(web.takePending()).toBeNull();
  });

  it("takes a link clicked in a reply into the panel in the main window, else outside", async () => {
    const cases: [string, string, string | null, string[]][] = [
      ["", "https://example.org/a", "https://example.org/a", []],
      ["#pet", "https://example.org/b", null, ["https://example.org/b"]],
      ["", "mailto:a@b.cn", null, ["mailto:a@b.cn"]],
    ];
    for (const [hash, url, pending, outside] of cases) {
      window.location.hash = hash;
      const { web, named } = await inApp();
      const reply = await import("../../widgets/reply");
      reply.openLink(url);
      await flush();
      expect(web.takePending()).toBe(pending);
      expect(named("open_external").map((a) => a.url)).toEqual(outside);
    }
    window.location.hash = "";
  });

  it("goes to the system's browser from another window", async () => {
    const { web, named } = await inApp();
    await web.openWebPage("https://example.org/t", false);
    expect(named("open_external")).toEqual([{ url: "https://example.org/t" }]);
    expect(web.takePending()).toBeNull();
  });
});
