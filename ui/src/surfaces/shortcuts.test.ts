import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { queryClient } from "../api";
import { nav, navigation, type NavState } from "../nav";
import { registerOverlay } from "../kit/layers/overlay";
import { fakeCloud, json } from "../testing/cloud";
import { installShortcuts, shortcutFor } from "./shortcuts";

const press = (key: string, mods: { ctrl?: boolean; alt?: boolean; shift?: boolean } = {}) =>
  new KeyboardEvent("keydown", {
    key,
    ctrlKey: !!mods.ctrl,
    altKey: !!mods.alt,
    shiftKey: !!mods.shift,
    cancelable: true,
  });

const events: string[] = [];
const record = (e: Event) => events.push(e.type);
const NAMES = ["tovix:toggle-right", "tovix:search", "tovix:stop"];
let stop: () => void;

beforeEach(() => {
  navigation.resetNavigation();
  queryClient.clear();
  localStorage.clear();
  events.length = 0;
  for (const n of NAMES) window.addEventListener(n, record);
  stop = installShortcuts();
});
afterEach(() => {
  stop();
  for (const n of NAMES) window.removeEventListener(n, record);
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("keyboard shortcuts of the main window", () => {
  it.each<[string, KeyboardEvent, Partial<NavState>]>([
    ["Ctrl+N starts a new chat", press("n", { ctrl: true }), { composingNewChat: true, page: "chat", projectId: null }],
    ["Ctrl+N with Caps Lock", press("N", { ctrl: true }), { composingNewChat: true }],
    ["Ctrl+1 is 对话, a new chat", press("1", { ctrl: true }), { composingNewChat: true, rail: null }],
    ["Ctrl+2 is the folders", press("2", { ctrl: true }), { rail: "projects" }],
    ["Ctrl+3 is health", press("3", { ctrl: true }), { rail: "health" }],
    ["Ctrl+6 is the schedules", press("6", { ctrl: true }), { rail: "schedules" }],
    ["Ctrl+, opens settings", press(",", { ctrl: true }), { rail: "settings" }],
    ["Ctrl+\\ folds the sidebar", press("\\", { ctrl: true }), { collapsed: true }],
  ])("%s", (_, e, change) => {
    nav.chat("p0");
    window.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(navigation.getState()).toMatchObject(change);
  });

  it.each([
    ["Ctrl+Alt+N", press("n", { ctrl: true, alt: true })],
    ["Ctrl+Shift+N", press("n", { ctrl: true, shift: true })],
    ["Alt+1", press("1", { alt: true })],
    ["Ctrl+7", press("7", { ctrl: true })],
    ["Ctrl+Alt+Left", press("ArrowLeft", { ctrl: true, alt: true })],
  ])("%s does nothing", (_, e) => {
    expect(shortcutFor(e)).toBeNull();
  });

  it("Alt+arrows and mouse buttons 3 and 4 go back and forward", () => {
    nav.chat("a");
    nav.chat("b");
    window.dispatchEvent(press("ArrowLeft", { alt: true }));
    expect(navigation.getState().projectId).toBe("a");
    window.dispatchEvent(new MouseEvent("mouseup", { button: 4 }));
    expect(navigation.getState().projectId).toBe("b");
    window.dispatchEvent(new MouseEvent("mouseup", { button: 3 }));
    expect(navigation.getState().projectId).toBe("a");
    window.dispatchEvent(press("ArrowRight", { alt: true }));
    expect(navigation.getState().projectId).toBe("b");
  });

  it("sends the page events: the right panel, stop, and search 60 ms after unfolding the sidebar", () => {
    vi.useFakeTimers();
    window.dispatchEvent(press("\\", { ctrl: true, alt: true }));
    window.dispatchEvent(press(".", { ctrl: true }));
    nav.toggleSidebar();
    nav.stage("body");
    window.dispatchEvent(press("k", { ctrl: true }));
    expect(navigation.getState()).toMatchObject({ collapsed: false, stage: null });
    expect(events).toEqual(["tovix:toggle-right", "tovix:stop"]);
    vi.advanceTimersByTime(59);
    expect(events).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(events).toEqual(["tovix:toggle-right", "tovix:stop", "tovix:search"]);
  });

  it("steps the text size up, down and back", () => {
    const size = () => localStorage.getItem("tovix.textSize");
    window.dispatchEvent(press("+", { ctrl: true, shift: true }));
    const up = size();
    window.dispatchEvent(press("-", { ctrl: true }));
    expect(size()).toBe("standard");
    window.dispatchEvent(press("-", { ctrl: true }));
    const down = size();
    window.dispatchEvent(press("=", { ctrl: true }));
    expect(size()).toBe("standard");
    window.dispatchEvent(press("0", { ctrl: true }));
    expect(new Set([up, down, size()]).size).toBe(3);
    expect(size()).toBe("standard");
  });

  it.each([
    ["the desk folder", { deskProjectId: "desk", projectId: "p1" }, "desk"],
    ["the current folder when no desk folder is named", { projectId: "p1" }, "p1"],
    ["nothing while the assistant is unknown", undefined, null],
  ])("Ctrl+Shift+A opens the assistant screen of %s", (_, state, folder) => {
    if (state) queryClient.setQueryData(["tovix"], state);
    window.dispatchEvent(press("A", { ctrl: true, shift: true }));
    expect(navigation.getState()).toMatchObject(
      folder ? { projectId: folder, stage: "tovix" } : { projectId: null, stage: null },
    );
  });

  it("does nothing while an overlay is open", () => {
    const release = registerOverlay(false);
    const e = press("n", { ctrl: true });
    window.dispatchEvent(e);
    window.dispatchEvent(new MouseEvent("mouseup", { button: 3 }));
    release();
    expect(e.defaultPrevented).toBe(false);
    expect(navigation.getState().composingNewChat).toBe(false);
  });
});

describe("Ctrl+J", () => {
  const waiting = [
    { id: "n1", projectId: "p1", taskId: "t-main" },
    { id: "n2", projectId: "p2", taskId: "t-side" },
  ];

  it("focuses the next waiting card on the page, else opens its chat and its thread unless that is the primary one", async () => {
    fakeCloud({
      "GET /space/projects/p1/threads": () => json({ items: [{ id: "t-main", primary: true }] }),
      "GET /space/projects/p2/threads": () => json({ items: [{ id: "t-main2", primary: true }, { id: "t-side" }] }),
    });
    queryClient.setQueryData(["todo"], { waiting });
    window.dispatchEvent(press("j", { ctrl: true }));
    await vi.waitFor(() => expect(navigation.getState()).toMatchObject({ projectId: "p1", chatId: null }));
    window.dispatchEvent(press("j", { ctrl: true }));
    await vi.waitFor(() => expect(navigation.getState()).toMatchObject({ projectId: "p2", chatId: "t-side" }));

    document.body.innerHTML = `<div data-need="n1" tabindex="-1">卡片</div>`;
    window.dispatchEvent(press("j", { ctrl: true }));
    expect(document.activeElement?.getAttribute("data-need")).toBe("n1");
    expect(navigation.getState().projectId).toBe("p2");
  });
});
