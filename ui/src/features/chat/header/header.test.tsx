// The chat header: the mascot's badge and labels, its clicks and drags with the
// program's pet commands, the title and its menu, and the filed strip.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { closeToast, useToasts, type MenuEntry } from "../../../kit";
import { navigation } from "../../../nav";

// The program's side of the bridge: the commands called, and its events.
const program = vi.hoisted(() => ({
  calls: [] as [string, unknown][],
  refuse: null as string | null,
  handlers: new Map<string, ((e: { payload: unknown }) => void)[]>(),
}));
vi.mock("../../../bridge/commands", () => ({
  inApp: true,
  invoke: (name: string, args: unknown) => {
    program.calls.push([name, args]);
    return name === "pet_detach" && program.refuse ? Promise.reject(program.refuse) : Promise.resolve(null);
  },
  command: () => Promise.resolve(null),
}));
vi.mock("../../../bridge/framework", () => ({
  listen: (event: string, fn: (e: { payload: unknown }) => void) => {
    program.handlers.set(event, [...(program.handlers.get(event) ?? []), fn]);
    return Promise.resolve(() =>
      program.handlers.set(
        event,
        (program.handlers.get(event) ?? []).filter((f) => f !== fn),
      ),
    );
  },
}));

import { mascotBadge, mascotLabel } from "./badge";
import { ChatHeader } from "./ChatHeader";
import { FiledStrip } from "./FiledStrip";
import { MascotButton, OPEN_MS, outsideWindow } from "./MascotButton";
import { channelMark, headerTitle, titleEntries, TitleButton } from "./TitleMenu";

const wrap = ({ children }: { children: ReactNode }) => (
  <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
    {children}
  </QueryClientProvider>
);

beforeEach(() => {
  program.calls = [];
  program.refuse = null;
  program.handlers.clear();
  Object.defineProperty(window, "innerWidth", { configurable: true, value: 1000 });
  Object.defineProperty(window, "innerHeight", { configurable: true, value: 700 });
});
afterEach(() => {
  cleanup();
  closeToast();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("mascot badge", () => {
  it.each<[string, number, boolean, string | null, string]>([
    ["nothing waiting", 0, false, null, "打开 Tovix 助手"],
    ["one item", 1, false, "1", "打开 Tovix 助手，1 件等你拍板"],
    ["nine items", 9, false, "9", "打开 Tovix 助手，9 件等你拍板"],
    ["eleven items", 11, false, "9+", "打开 Tovix 助手，11 件等你拍板"],
    ["a hand-over with nothing waiting", 0, true, "!", "打开 Tovix 助手，有事找你"],
    ["items waiting beside a hand-over", 2, true, "2", "打开 Tovix 助手，2 件等你拍板"],
  ])("%s", (_name, waiting, calling, text, label) => {
    const badge = mascotBadge({ waiting, calling });
    expect(badge.text).toBe(text);
    expect(mascotLabel(badge)).toBe(label);
  });
});

describe("the header's badge from the cloud", () => {
  const waiting = (n: number, type = "approval") => Array.from({ length: n }, (_, i) => ({ id: `w${i}`, type }));
  it.each<[string, unknown, string, boolean, string | null]>([
    ["nothing", { waiting: [] }, "idle", false, null],
    ["eleven waiting", { waiting: waiting(11) }, "idle", false, "9+"],
    ["the count the cloud gives", { waiting: waiting(1), counts: { waiting: 4 } }, "idle", false, "4"],
    ["the assistant reaching out", { waiting: [] }, "reaching", false, "!"],
    ["this chat asking for a hand-over", { waiting: [] }, "working", true, "!"],
  ])("%s", async (_name, todo, status, handover, badge) => {
    const asked = new Set<string>();
    vi.stubGlobal("fetch", async (url: string) => {
      const path = new URL(String(url), "http://page").pathname;
      asked.add(path);
      if (path === "/api/space/todo") return Response.json(todo);
      if (path === "/api/space/tovix") return Response.json({ status, deskProjectId: "p1" });
      return new Response("{}", { status: 404 });
    });
    render(
      <ChatHeader title="装修" busy={false} own={false} entries={[]} handover={handover} chat={null} filed={null} />,
      { wrapper: wrap },
    );
    const mascot = screen.getByRole("button", { name: /^打开 Tovix 助手/ });
    await vi.waitFor(() => expect(asked).toEqual(new Set(["/api/space/todo", "/api/space/tovix"])));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(mascot.querySelector(".mascot-badge")?.textContent ?? null).toBe(badge);
  });
});

// A pointer gesture on the mascot: pressed at (100, 100), moved by (dx, dy), released there.
function gesture(el: HTMLElement, dx: number, dy: number, screen = { x: 1500, y: 40 }) {
  fireEvent.pointerDown(el, { pointerId: 1, button: 0, clientX: 100, clientY: 100 });
  fireEvent.pointerMove(el, { pointerId: 1, clientX: 100 + dx, clientY: 100 + dy });
  fireEvent.pointerUp(el, { pointerId: 1, clientX: 100 + dx, clientY: 100 + dy, screenX: screen.x, screenY: screen.y });
  fireEvent.click(el);
}

describe("mascot button", () => {
  const mount = (onOpen = vi.fn()) => {
    render(<MascotButton badge={mascotBadge({ waiting: 0, calling: false })} onOpen={onOpen} />);
    return { el: screen.getByRole("button", { name: "打开 Tovix 助手" }), onOpen };
  };

  it("tells the program where it sits on mount and each resize, and withdraws it on unmount", () => {
    const { unmount } = render(<MascotButton badge={mascotBadge({ waiting: 0, calling: false })} onOpen={() => {}} />);
    window.dispatchEvent(new Event("resize"));
    unmount();
    expect(program.calls.map(([n]) => n)).toEqual(["pet_hero", "pet_hero", "pet_hero"]);
    expect(program.calls[0][1]).toEqual({ rect: [0, 0, 0, 0] });
    expect(program.calls[2][1]).toEqual({ rect: null });
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("opens the assistant's chat only after the opening animation; a tremble of the pointer is still a click", () => {
    vi.useFakeTimers();
    const { el, onOpen } = mount();
    gesture(el, 3, 2);
    expect(el.classList.contains("opening")).toBe(true);
    act(() => vi.advanceTimersByTime(OPEN_MS - 1));
    expect(onOpen).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  it("opens at once when the system asks for reduced motion", () => {
    vi.stubGlobal("matchMedia", (q: string) => ({ matches: q === "(prefers-reduced-motion: reduce)" }));
    const { el, onOpen } = mount();
    gesture(el, 0, 0);
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(el.classList.contains("opening")).toBe(false);
  });

  it("follows the pointer at 85 % once it moved more than 4 px; released inside the window it stays", () => {
    vi.useFakeTimers();
    const { el, onOpen } = mount();
    fireEvent.pointerDown(el, { pointerId: 1, button: 0, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(el, { pointerId: 1, clientX: 140, clientY: 130 });
    expect(el.style.transform).toBe("translate(40px, 30px) scale(0.85)");
    fireEvent.pointerUp(el, { pointerId: 1, clientX: 140, clientY: 130 });
    fireEvent.click(el);
    act(() => vi.advanceTimersByTime(OPEN_MS * 2));
    expect(el.style.transform).toBe("");
    expect(program.calls.filter(([n]) => n === "pet_detach")).toEqual([]);
    expect(onOpen).not.toHaveBeenCalled();
  });

  it("released outside the window becomes the pet at the screen point; a refusal is told", async () => {
    const { el } = mount();
    gesture(el, 950, -20, { x: 2010, y: 75 });
    expect(program.calls.filter(([n]) => n === "pet_detach")).toEqual([["pet_detach", { x: 2010, y: 75 }]]);
    program.refuse = "这个版本还没有「pet_detach」功能";
    const toasts = renderHook(() => useToasts());
    gesture(el, -150, 0, { x: 10, y: 500 });
    await vi.waitFor(() =>
      expect(toasts.result.current.map((t) => t.text)).toEqual(["没变成桌宠：这个版本还没有「pet_detach」功能"]),
    );
  });

  it("a drag with another button does nothing", () => {
    const { el } = mount();
    fireEvent.pointerDown(el, { pointerId: 1, button: 2, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(el, { pointerId: 1, clientX: 400, clientY: 400 });
    fireEvent.pointerUp(el, { pointerId: 1, clientX: -50, clientY: 400 });
    expect(el.style.transform).toBe("");
    expect(program.calls.filter(([n]) => n === "pet_detach")).toEqual([]);
  });

  it("plays the landing for 500 ms when the pet docks", () => {
    vi.useFakeTimers();
    const { el } = mount();
    act(() => program.handlers.get("pet-docked")?.forEach((fn) => fn({ payload: null })));
    expect(el.classList.contains("landing")).toBe(true);
    act(() => vi.advanceTimersByTime(499));
    expect(el.classList.contains("landing")).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(el.classList.contains("landing")).toBe(false);
  });

  it.each<[number, number, boolean]>([
    [0, 0, false],
    [999, 699, false],
    [1000, 10, true],
    [10, 700, true],
    [-1, 10, true],
    [10, -1, true],
  ])("(%d, %d) lies outside a 1000 × 700 window: %s", (x, y, out) => {
    expect(outsideWindow(x, y, 1000, 700)).toBe(out);
  });
});

describe("title", () => {
  it.each<[string, Parameters<typeof headerTitle>[0], string]>([
    ["a chat of its own", { name: "装修", inFolder: false, drafting: false }, "装修"],
    ["a nameless chat", { name: "", inFolder: false, drafting: false }, "对话"],
    ["a thread with its own title", { thread: "报价", name: "装修", inFolder: true, drafting: false }, "装修 · 报价"],
    ["a folder's main thread", { thread: null, name: "装修", inFolder: true, drafting: false }, "装修"],
    ["a new thread being written", { thread: "报价", name: "装修", inFolder: true, drafting: true }, "装修 · 新的一条"],
  ])("%s", (_name, input, title) => {
    expect(headerTitle(input)).toBe(title);
  });

  it.each<[string, unknown, { letter: string; kind: string } | null]>([
    ["an app channel", { kind: "feishu_app", name: "飞书" }, { letter: "飞", kind: "feishu" }],
    ["a group", { kind: "wecom_group", name: "企业微信群" }, { letter: "企", kind: "wecom_group" }],
    ["no channel", null, null],
    ["a channel without a name", { kind: "wechat", name: " " }, null],
  ])("marks %s", (_name, channel, mark) => {
    expect(channelMark(channel as never)).toEqual(mark);
  });

  it("joins the menu's groups with lines, skipping empty groups and entries offered earlier", () => {
    const item = (label: string): MenuEntry => ({ label });
    const labels = titleEntries([
      [item("在这个文件夹里新开一条")],
      [],
      ["-", item("改名…"), "-", "-", item("在这个文件夹里新开一条"), "-"],
      [item("这条对话的文件"), item("网页")],
    ]).map((e) => (e === "-" ? "-" : e.label));
    expect(labels).toEqual(["在这个文件夹里新开一条", "-", "改名…", "-", "这条对话的文件", "网页"]);
  });

  it("names the menu it opens; the tooltip promises the chat's own entries only when they are there", () => {
    const picked: string[] = [];
    const entries: MenuEntry[] = [{ label: "改名…", onClick: () => picked.push("rename") }, "-", { label: "网页" }];
    render(<TitleButton title="装修 · 报价" busy channel={{ kind: "wechat", name: "微信" }} own entries={entries} />);
    const btn = screen.getByRole("button", { name: "装修 · 报价，对话菜单" });
    expect(btn.getAttribute("title")).toBe("装修 · 报价 · 改名、置顶、挪进文件夹");
    expect(btn.textContent).toBe("微装修 · 报价");
    expect(screen.getByLabelText("正在忙")).toBeTruthy();
    fireEvent.click(btn);
    expect(screen.getAllByRole("menuitem").map((e) => e.textContent)).toEqual(["改名…", "网页"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "改名…" }));
    expect(picked).toEqual(["rename"]);
    cleanup();
    render(<TitleButton title="新对话" busy={false} own={false} entries={[{ label: "网页" }]} />);
    expect(screen.getByRole("button", { name: "新对话，对话菜单" }).getAttribute("title")).toBeNull();
  });
});

describe("filed strip", () => {
  const answers: unknown[] = [];
  beforeEach(() => {
    answers.length = 0;
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      if (!String(url).endsWith("/api/space/threads/t7/filed")) return new Response("{}", { status: 404 });
      answers.push(JSON.parse(String(init.body)));
      return Response.json({ ok: true, projectId: "p3", chatId: "t7" });
    });
  });

  it("asks whether the folder is right; 对 only tells the cloud", async () => {
    render(<FiledStrip chat="t7" filed={{ folderId: "p3", folderName: "装修" }} />, { wrapper: wrap });
    expect(screen.getByRole("group").textContent).toContain("放进了「装修」，对吗？");
    const before = navigation.getState().projectId;
    fireEvent.click(screen.getByRole("button", { name: "对" }));
    await vi.waitFor(() => expect(screen.queryByRole("group")).toBeNull());
    expect(answers).toEqual([{ right: true }]);
    expect(navigation.getState().projectId).toBe(before);
  });

  it("不对 opens the chat where it now lives", async () => {
    render(<FiledStrip chat="t7" filed={{ folderName: "装修" }} />, { wrapper: wrap });
    fireEvent.click(screen.getByRole("button", { name: "不对" }));
    await vi.waitFor(() => expect(answers).toEqual([{ right: false }]));
    await vi.waitFor(() =>
      expect([navigation.getState().projectId, navigation.getState().chatId]).toEqual(["p3", "t7"]),
    );
  });
});
