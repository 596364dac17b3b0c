// The outbox as the page uses it: going out for the signed-in user when the
// app is online, and the open chat's queued rows with their reconciliation.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { queryClient } from "../../api";
import { closeToast, useToasts } from "../../kit";
import { fakeCloud } from "../../testing/cloud";
import { queueSentence, readOutbox, readResent, type OutboxEntry } from "./outbox";
import { useChatOutbox, useOutboxFlush, type ChatOutboxOptions } from "./useChatOutbox";

const wrapper = ({ children }: { children: ReactNode }) => (
  <QueryClientProvider client={queryClient}>{children}</QueryClientProvider>
);

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  act(() => closeToast());
  queryClient.clear();
  vi.unstubAllGlobals();
});

const queue = (over: Partial<OutboxEntry>) =>
  queueSentence({ project: "f1", chat: "c1", text: "你好", owner: "me", after: 4, ...over });

describe("sending the outbox out", () => {
  it("sends the signed-in user's entries to their own chats, drops another user's, and names a refused one", async () => {
    const posted: string[] = [];
    fakeCloud({
      "GET /auth/me": () => ({ json: { slug: "me", email: "me@example.com" } }),
      "POST /space/chat": (c) => {
        posted.push(`${c.query.get("project")}/${c.query.get("chat")}: ${(c.body as { text: string }).text}`);
        return (c.body as { text: string }).text === "不行"
          ? { status: 422, json: { detail: "太长了" } }
          : { json: { ok: true } };
      },
    });
    queue({ text: "一" });
    queue({ project: "f2", chat: null, text: "二" });
    queue({ owner: "other", text: "别人的" });
    queue({ text: "不行" });
    const seen = renderHook(() => useToasts());
    renderHook(() => useOutboxFlush(), { wrapper });
    await waitFor(() => expect(posted).toHaveLength(3));
    expect(posted).toEqual(["f1/c1: 一", "f2/null: 二", "f1/c1: 不行"]);
    await waitFor(() => expect(seen.result.current.map((t) => t.text)).toEqual(["「不行…」没发出去，留在对话里了"]));
    expect(readOutbox().map((e) => [e.text, e.sent !== undefined, e.failed ?? null])).toEqual([
      ["一", true, null],
      ["二", true, null],
      ["不行", false, "太长了"],
    ]);
  });

  it("waits while signed out or offline, and goes out once the cloud answers again", async () => {
    let signedIn = false;
    const cloud = fakeCloud({
      "GET /auth/me": () => ({ json: signedIn ? { slug: "me" } : null }),
      "POST /space/chat": () => "drop",
    });
    queue({});
    renderHook(() => useOutboxFlush(), { wrapper });
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(cloud.called("POST /space/chat")).toHaveLength(0);
    signedIn = true;
    await act(() => queryClient.refetchQueries({ queryKey: ["me"] }));
    await waitFor(() => expect(cloud.called("POST /space/chat")).toHaveLength(1));
    // The lost sentence set the app offline: the window's event alone sends nothing.
    cloud.on("POST /space/chat", () => ({ json: { ok: true } }));
    act(() => void window.dispatchEvent(new Event("online")));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(cloud.called("POST /space/chat")).toHaveLength(1);
    await act(() => queryClient.refetchQueries({ queryKey: ["me"] }));
    await waitFor(() => expect(readOutbox()[0].sent).toBeDefined());
    expect(cloud.called("POST /space/chat")).toHaveLength(2);
  });
});

describe("the open chat's outbox rows", () => {
  const open = (over: Partial<ChatOutboxOptions>) => {
    const initialProps: ChatOutboxOptions = {
      owner: "me",
      folder: "f1",
      chat: "c1",
      view: { messages: [] },
      messages: [],
      readAt: 1,
      ...over,
    };
    return renderHook((o: ChatOutboxOptions) => useChatOutbox(o), { initialProps });
  };

  it("shows only this user's entries of this chat", () => {
    queue({ text: "这里的" });
    queue({ chat: "c2", text: "别的对话" });
    queue({ owner: "other", text: "别人的" });
    expect(open({}).result.current.entries.map((e) => e.text)).toEqual(["这里的"]);
    expect(open({ owner: null }).result.current.entries).toEqual([]);
  });

  it("lets a sent entry go once its text shows up after it, and keeps the mark that it was resent", () => {
    const sent = Math.floor(Date.now() / 1000);
    localStorage.setItem(
      "tovix.outbox",
      JSON.stringify([
        { id: "1-a", project: "f1", chat: "c1", text: "你好", at: sent - 300, owner: "me", after: 4, sent },
      ]),
    );
    const { result, rerender } = open({});
    expect(result.current.entries).toHaveLength(1);
    const messages = [{ seq: 5, author: "you", text: "你好" }];
    // Nothing is reconciled while the chat is not read.
    rerender({ owner: "me", folder: "f1", chat: "c1", view: undefined, messages, readAt: 2 });
    expect(result.current.entries).toHaveLength(1);
    rerender({ owner: "me", folder: "f1", chat: "c1", view: { messages }, messages, readAt: 3 });
    expect(result.current.entries).toEqual([]);
    expect(readResent()).toMatchObject([{ project: "f1", chat: "c1", text: "你好", sentAt: sent }]);
  });
});
