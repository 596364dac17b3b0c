import { describe, expect, it } from "vitest";
import { createNavigation, type KeyStore } from "./store";

function memory(initial: Record<string, string> = {}): KeyStore & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    get: (k) => data.get(k) ?? null,
    set: (k, v) => void data.set(k, v),
    remove: (k) => void data.delete(k),
  };
}

describe("state at load", () => {
  it.each([
    [
      "nothing stored",
      {},
      "",
      { page: "home", projectId: null, chatId: null, collapsed: false, rightCollapsed: false },
    ],
    [
      "a stored folder",
      { "tovix.chat": "f1", "tovix.thread": "c1", "tovix.sidebarCollapsed": "1" },
      "",
      { page: "chat", projectId: "f1", chatId: "c1", collapsed: true },
    ],
    [
      "address parameters",
      { "tovix.chat": "f1" },
      "?rail=skills&project=f2&chat=c2&page=home&panel=files&collapsed=1&stage=tovix",
      { rail: "skills", page: "home", projectId: "f2", chatId: "c2", panel: "files", collapsed: true, stage: "tovix" },
    ],
    [
      "a new chat",
      { "tovix.chat": "f1", "tovix.sidebarCollapsed": "1" },
      "?new=&collapsed=0",
      { composingNewChat: true, page: "chat", projectId: null, collapsed: false },
    ],
    ["an unknown rail", {}, "?rail=nope", { rail: null }],
  ])("%s", (_name, stored, search, expected) => {
    expect(createNavigation(memory(stored), search).getState()).toMatchObject(expected);
  });
});

describe("actions and history", () => {
  const setup = (stored: Record<string, string> = {}) => {
    const store = memory(stored);
    const n = createNavigation(store, "");
    return { store, n, a: n.actions, s: () => n.getState() };
  };

  it("never pushes the home page; back from chat B returns to chat A with focus cleared", () => {
    const { n, a, s } = setup();
    a.chat("A", null, 7);
    a.back();
    expect(s()).toMatchObject({ projectId: "A", focus: 7 });
    expect(n.canGo()).toEqual({ back: false, forward: false });
    a.chat("B");
    a.draft(true);
    a.back();
    expect(s()).toMatchObject({ page: "chat", projectId: "A", chatId: null, focus: null, drafting: false });
    expect(n.canGo()).toEqual({ back: false, forward: true });
    a.forward();
    expect(s().projectId).toBe("B");
    // A new move empties the forward stack.
    a.back();
    a.chat("C");
    expect(n.canGo()).toEqual({ back: true, forward: false });
  });

  it("keeps the last 30 entries of the back stack", () => {
    const { n, a, s } = setup();
    for (let i = 0; i <= 31; i++) a.chat(`f${i}`);
    let steps = 0;
    while (n.canGo().back) {
      a.back();
      steps++;
    }
    expect(steps).toBe(30);
    expect(s().projectId).toBe("f1");
  });

  it("does not push a change outside the history fields", () => {
    const { n, a } = setup();
    a.chat("A");
    a.openPanel("files");
    a.toggleSidebar();
    a.draft(true);
    expect(n.canGo().back).toBe(false);
    a.rail("skills");
    expect(n.canGo().back).toBe(true);
  });

  it("opens the assistant screen for the assistant's own folder without a chat", () => {
    const { n, a, s } = setup();
    n.setDeskProject("desk");
    a.openPanel("files");
    a.chat("desk");
    expect(s()).toMatchObject({ page: "chat", projectId: "desk", chatId: null, stage: "tovix", panel: null });
    a.chat("desk", "c9");
    expect(s()).toMatchObject({ projectId: "desk", chatId: "c9", stage: null });
  });

  it("shows the desk history until the user leaves the desk folder", () => {
    const { n, a, s } = setup();
    n.setDeskProject("desk");
    a.assistantHistory("desk");
    expect(s()).toMatchObject({ deskHistory: true, stage: null, projectId: "desk" });
    a.openPanel("files");
    expect(s().deskHistory).toBe(true);
    a.stage("tovix");
    expect(s().deskHistory).toBe(false);
    a.assistantHistory("desk");
    a.chat("other");
    expect(s().deskHistory).toBe(false);
    a.assistantHistory("desk");
    a.newChat();
    expect(s()).toMatchObject({ deskHistory: false, composingNewChat: true, projectId: null });
  });

  it("parks closed panels per folder, most recent first, and unparks a reopened one", () => {
    const { a, s } = setup();
    a.chat("A");
    a.openPanel("files");
    a.closePanel();
    a.openPanel("web");
    a.closePanel();
    a.openPanel("files");
    expect(s().parked).toEqual({ A: ["web"] });
    a.closePanel();
    expect(s().parked).toEqual({ A: ["files", "web"] });
    a.openPanel("takeover");
    a.closePanel();
    expect(s()).toMatchObject({ panel: null, parked: { A: ["files", "web"] } });
    a.home();
    a.openPanel("files");
    a.closePanel();
    expect(s().parked).toEqual({ A: ["files", "web"] });
  });

  it("keeps the health view when the health rail is chosen again", () => {
    const { a, s } = setup();
    a.rail("health");
    a.stage("body");
    a.rail("health");
    expect(s().stage).toBe("body");
    a.board("2026-01");
    a.rail("health");
    expect(s()).toMatchObject({ rail: "health", stage: null, boardStart: null });
  });

  it("stores the folder, chat and column flags, and clears them on reset", () => {
    const { store, n, a, s } = setup({ "tovix.rightCollapsed": "1" });
    a.chat("A", "c1");
    a.toggleSidebar();
    a.openPanel("files");
    expect(Object.fromEntries(store.data)).toEqual({
      "tovix.chat": "A",
      "tovix.thread": "c1",
      "tovix.sidebarCollapsed": "1",
    });
    a.chats();
    expect(s().page).toBe("chat");
    a.chat("B");
    a.closePanel();
    n.resetNavigation();
    expect(s()).toMatchObject({
      page: "home",
      projectId: null,
      chatId: null,
      panel: null,
      parked: {},
      stage: null,
      collapsed: true,
    });
    expect(n.canGo()).toEqual({ back: false, forward: false });
    expect(Object.fromEntries(store.data)).toEqual({ "tovix.sidebarCollapsed": "1" });
    a.chats();
    expect(s().page).toBe("home");
  });

  it("tells subscribers of every change", () => {
    const { n, a } = setup();
    let calls = 0;
    const stop = n.subscribe(() => calls++);
    a.chat("A");
    a.back();
    a.draft(true);
    stop();
    a.draft(false);
    expect(calls).toBe(2);
  });
});
