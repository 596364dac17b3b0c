// The chat page's read: how often it polls, the live reply of the turn it
// shows, and leaving a chat that is gone or moved.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider, type Query } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { queryClient, type ChatView } from "../../api";
import { closeToast, useToasts } from "../../kit";
import { nav, navigation } from "../../nav";
import { fakeCloud } from "../../testing/cloud";
import { readInterval, useChatStream, type StreamOptions } from "./useStream";

const wrapper = ({ children }: { children: ReactNode }) => (
  <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
);

// Event streams opened by the page, by address.
const streams: { address: string; onmessage: ((e: { data: string }) => void) | null; closed: boolean }[] = [];
class FakeEventSource {
  onopen = null;
  onmessage: ((e: { data: string }) => void) | null = null;
  onerror = null;
  closed = false;
  id = undefined;
  constructor(public address: string) {
    streams.push(this);
  }
  close() {
    this.closed = true;
  }
}

beforeEach(() => {
  navigation.resetNavigation();
  streams.length = 0;
  vi.stubGlobal("EventSource", FakeEventSource);
});
afterEach(() => {
  cleanup();
  act(() => closeToast());
  queryClient.clear();
  vi.unstubAllGlobals();
});

const open = (over: Partial<StreamOptions>) =>
  renderHook((o: StreamOptions) => useChatStream(o), {
    wrapper,
    initialProps: { folder: "f1", chat: "c1", readable: true, mainChat: false, ...over },
  });

describe("how often the chat is read", () => {
  type State = { status: "success" | "error"; errorUpdateCount: number; data?: ChatView };
  const query = (state: State) => ({ state }) as unknown as Query<ChatView, Error, ChatView, readonly unknown[]>;
  const now = 1_000_000;

  it.each<[string, State, number, number]>([
    ["while a turn runs", { status: "success", errorUpdateCount: 0, data: { busy: true } }, now - 1, 2000],
    [
      "in the active spell after opening or a turn",
      { status: "success", errorUpdateCount: 0, data: {} },
      now + 1,
      2000,
    ],
    ["once the spell is over", { status: "success", errorUpdateCount: 0, data: { busy: false } }, now - 1, 10_000],
  ])("%s", (_, state, activeUntil, ms) => {
    expect(readInterval(query(state), activeUntil, now)).toBe(ms);
  });

  it("backs off after failures in a row, however active the page is, and starts over after a success", () => {
    const q = query({ status: "success", errorUpdateCount: 0 });
    const gaps: number[] = [];
    for (const [status, errors] of [
      ["error", 1],
      ["error", 2],
      ["error", 3],
      ["error", 4],
      ["success", 4],
      ["error", 5],
    ] as const) {
      q.state.status = status;
      q.state.errorUpdateCount = errors;
      gaps.push(readInterval(q, now + 1, now));
    }
    expect(gaps).toEqual([5000, 15_000, 60_000, 60_000, 2000, 5000]);
  });
});

describe("the read and its live reply", () => {
  it("follows the live reply of the read's task while its turn runs (the main chat reads without a chat id)", async () => {
    fakeCloud({
      "GET /space/chat": () => ({
        json: { taskId: "t9", projectId: "f1", busy: true, messages: [{ seq: 1, author: "you", text: "在吗" }] },
      }),
    });
    const { result } = open({ chat: null, mainChat: true });
    await waitFor(() => expect(result.current.busy).toBe(true));
    expect(result.current.taskId).toBe("t9");
    expect(result.current.messages.map((m) => m.text)).toEqual(["在吗"]);
    expect(streams.map((s) => s.address)).toEqual(["/api/space/stream?chat=t9"]);
    act(() => streams[0].onmessage?.({ data: JSON.stringify({ type: "delta", text: "在的" }) }));
    expect(result.current.live).toBe("在的");
  });

  it("reads nothing and follows no stream while the page is not readable", async () => {
    const cloud = fakeCloud({ "GET /space/chat": () => ({ json: { taskId: "c1", busy: true, messages: [] } }) });
    const { result } = open({ readable: false });
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(cloud.calls).toHaveLength(0);
    expect(result.current.view).toBeUndefined();
    expect(result.current.messages).toEqual([]);
    expect(streams).toHaveLength(0);
  });
});

describe("a chat that is gone or moved", () => {
  it.each<[string, Partial<StreamOptions>, string[], { projectId: string | null; chatId: string | null } | null]>([
    ["a thread goes to its folder's main chat", {}, ["这条对话已经不在了"], { projectId: "f1", chatId: null }],
    ["a folder's main chat goes home", { chat: null }, ["这条对话已经不在了"], { projectId: null, chatId: null }],
    ["the assistant's main chat stays", { chat: null, mainChat: true }, [], { projectId: "f1", chatId: null }],
  ])("on 404, %s", async (_, over, toasts, at) => {
    fakeCloud({ "GET /space/chat": () => ({ status: 404, json: { detail: "Not Found" } }) });
    nav.chat("f1", over.chat === undefined ? "c1" : over.chat);
    const seen = renderHook(() => useToasts());
    const { result } = open(over);
    await waitFor(() => expect(result.current.read.isError).toBe(true), { timeout: 4000 });
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(seen.result.current.map((t) => t.text)).toEqual(toasts);
    const s = navigation.getState();
    expect({ projectId: s.projectId, chatId: s.chatId }).toEqual(at);
  });

  it("opens the chat where the cloud says it is now", async () => {
    fakeCloud({ "GET /space/chat": () => ({ json: { taskId: "c1", projectId: "f2", busy: false, messages: [] } }) });
    open({});
    await waitFor(() => expect(navigation.getState().projectId).toBe("f2"));
    expect(navigation.getState().chatId).toBe("c1");
  });
});
