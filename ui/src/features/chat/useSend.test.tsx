// Sending from the chat page against a stand-in cloud: what reaches the cloud,
// what the composer holds after a failure, resending, editing the last
// sentence, and the page events that act on the open chat.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import { queryClient, TEXT_OFFLINE } from "../../api";
import { getDraft, resetDrafts, setDraft } from "../../kit";
import { emit } from "../../lib/events";
import { navigation } from "../../nav";
import { fakeCloud, type Answer } from "../../testing/cloud";
import { readOutbox } from "./outbox";
import { useSend, type SendOptions } from "./useSend";
import type { Message } from "./view";

const KEY = "c1";
const mine: Message = { seq: 7, author: "you", text: "> 原文\n\n早上好" };
const options = (over: Partial<SendOptions> = {}): SendOptions => ({
  key: KEY,
  target: { kind: "chat", folder: "f1", chat: "c1" },
  folder: "f1",
  chat: "c1",
  composing: false,
  owner: "me",
  refuse: false,
  list: [{ seq: 6, author: "tovix", text: "你好" }, mine],
  busy: false,
  ...over,
});

beforeEach(() => {
  navigation.resetNavigation();
  resetDrafts();
  localStorage.clear();
  // The folder is a cloud folder: sentences go straight to the cloud.
  queryClient.setQueryData(["project", "f1"], { id: "f1", kind: "project", name: "提纲" });
});
afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.unstubAllGlobals();
});

// A cloud whose sentences answer from `answers` in turn (the last one stays).
function cloud(...answers: Answer[]) {
  const next = () => (answers.length > 1 ? answers.shift()! : answers[0]);
  return fakeCloud({
    "POST /space/chat": () => next(),
    "POST /space/chat/redo": () => next(),
    "POST /space/chat/stop": () => ({ json: { ok: true } }),
  });
}
const OK: Answer = { json: { ok: true, taskId: "c1", seq: 8 } };
const REFUSED: Answer = { status: 409, json: { detail: "正在回话，等它说完" } };

const bodies = (c: ReturnType<typeof cloud>, route = "POST /space/chat") => c.called(route).map((x) => x.body);
const mount = (over: Partial<SendOptions> = {}) =>
  renderHook((o: SendOptions) => useSend(o), { initialProps: options(over) });

describe("sending a sentence", () => {
  it("sends the trimmed text under its quote and empties the composer", async () => {
    const c = cloud(OK);
    const { result } = mount();
    act(() => result.current.setQuote("引的话"));
    await act(() => result.current.send("  好的  "));
    expect(bodies(c)).toEqual([{ text: "> 引的话\n\n好的" }]);
    expect(result.current).toMatchObject({ draft: "", quote: null, error: null, sending: false });
  });

  it.each<[string, Partial<SendOptions>, string]>([
    ["while refused", { refuse: true }, "好的"],
    ["an empty sentence", {}, "   "],
  ])("sends nothing: %s", async (_, over, text) => {
    const c = cloud(OK);
    const { result } = mount(over);
    await act(() => result.current.send(text));
    expect(c.called("POST /space/chat")).toHaveLength(0);
  });

  it("sends one sentence at a time", async () => {
    const c = cloud(OK);
    const { result } = mount();
    await act(() => Promise.all([result.current.send("一"), result.current.send("二")]));
    expect(bodies(c)).toEqual([{ text: "一" }]);
  });

  it("puts a refused sentence back with its quote, and 重发 sends the composer's text again", async () => {
    const c = cloud(REFUSED, OK);
    const { result } = mount();
    act(() => result.current.setQuote("引的话"));
    await act(() => result.current.send("好的"));
    expect(result.current).toMatchObject({ draft: "好的", quote: "引的话" });
    expect(result.current.error).toMatchObject({ key: KEY, text: "没发出去：正在回话，等它说完", retry: null });
    await act(() => result.current.resend(result.current.error!));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(bodies(c)).toEqual([{ text: "> 引的话\n\n好的" }, { text: "> 引的话\n\n好的" }]);
    expect(result.current).toMatchObject({ draft: "", error: null });
  });

  it("keeps what was typed meanwhile, and 重发 sends the refused sentence itself", async () => {
    let typeMeanwhile = true;
    const c = fakeCloud({
      "POST /space/chat": () => {
        if (typeMeanwhile) setDraft(KEY, "新打的字");
        return typeMeanwhile ? REFUSED : OK;
      },
    });
    const { result } = mount();
    await act(() => result.current.send("好的"));
    expect(result.current.draft).toBe("新打的字");
    expect(result.current.error).toMatchObject({ retry: "好的" });
    typeMeanwhile = false;
    await act(() => result.current.resend(result.current.error!));
    expect(bodies(c)).toEqual([{ text: "好的" }, { text: "好的" }]);
    expect(result.current).toMatchObject({ draft: "新打的字", error: null });
  });

  it("queues a sentence the network lost in the outbox, under the chat's last seq", async () => {
    cloud("drop");
    const { result } = mount();
    await act(() => result.current.send("好的"));
    expect(readOutbox()).toMatchObject([{ project: "f1", chat: "c1", text: "好的", owner: "me", after: 7 }]);
    expect(result.current.error).toBeNull();
  });

  it("clears an error that said the network was down once the cloud answers again", async () => {
    fakeCloud({ "POST /space/chat/redo": () => "drop", "POST /space/chat/stop": () => ({ json: { ok: true } }) });
    const { result } = mount();
    act(() => result.current.beginEdit(mine));
    await act(() => result.current.send("早上好呀"));
    expect(result.current.error?.text).toBe(`没改成：${TEXT_OFFLINE}`);
    expect(result.current.edit).toMatchObject({ seq: 7 });
    await act(() => result.current.stop());
    expect(result.current.error).toBeNull();
  });
});

describe("editing the last sentence", () => {
  it("redoes that seq with the new text, then brings back the draft and quote set aside", async () => {
    const c = cloud(OK);
    setDraft(KEY, "半句草稿");
    const { result } = mount();
    act(() => result.current.setQuote("旁边的引用"));
    expect(result.current.editSeq).toBe(7);
    act(() => result.current.beginEdit(mine));
    expect(result.current).toMatchObject({ draft: "早上好", quote: "原文", edit: { seq: 7 } });
    await act(() => result.current.send("早上好呀"));
    expect(bodies(c, "POST /space/chat/redo")).toEqual([{ seq: 7, text: "> 原文\n\n早上好呀" }]);
    expect(result.current).toMatchObject({ draft: "半句草稿", quote: "旁边的引用", edit: null });
  });

  it("ends without sending on 不改了, putting the draft back", () => {
    setDraft(KEY, "半句草稿");
    const { result } = mount();
    act(() => result.current.beginEdit(mine));
    act(() => result.current.endEdit());
    expect(result.current).toMatchObject({ draft: "半句草稿", quote: null, edit: null });
  });

  it("offers no edit while a turn runs", () => {
    expect(mount({ busy: true }).result.current.editSeq).toBeNull();
  });
});

describe("page events on the open chat", () => {
  it("sends a block's sentence, and stops only a running turn", async () => {
    const c = cloud(OK);
    const { rerender } = mount();
    await act(async () => emit("say", "〔界面〕选了"));
    await act(async () => emit("stop"));
    rerender(options({ busy: true }));
    await act(async () => emit("stop"));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(bodies(c)).toEqual([{ text: "〔界面〕选了" }]);
    expect(c.called("POST /space/chat/stop")).toHaveLength(1);
    expect(getDraft(KEY)).toBe("");
  });
});
