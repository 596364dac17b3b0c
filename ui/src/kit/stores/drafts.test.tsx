import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { draftKey, getDraft, getDraftSide, resetDrafts, setDraft, setDraftSide, useDraft } from "./drafts";

const stored = (key: string) => localStorage.getItem(`tovix.draft.${key}`);

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  resetDrafts();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("draft keys", () => {
  it.each([
    [{ newChat: true, chatId: "c1" }, "new-app-chat"],
    [{ newInFolder: "f1" }, "new-thread-f1"],
    [{ newInFolder: "" }, "new-thread-"],
    [{ chatId: "c1", folderId: "f1" }, "c1"],
    [{ folderId: "f1" }, "f1"],
    [{}, "new-app-chat"],
  ])("%o → %s", (opts, key) => expect(draftKey(opts)).toBe(key));
});

describe("draft persistence", () => {
  it("writes 300 ms after the last change, all pending drafts together", () => {
    setDraft("a", "你");
    vi.advanceTimersByTime(200);
    setDraft("b", "好");
    vi.advanceTimersByTime(299);
    expect([stored("a"), stored("b")]).toEqual([null, null]);
    vi.advanceTimersByTime(1);
    expect([stored("a"), stored("b")]).toEqual(["你", "好"]);
  });

  it("page hide within 300 ms still keeps the draft", () => {
    setDraft("c1", "写了一半");
    vi.advanceTimersByTime(100);
    window.dispatchEvent(new Event("pagehide"));
    expect(stored("c1")).toBe("写了一半");
  });

  it("clearing removes the stored key at once", () => {
    setDraft("c1", "写了一半");
    vi.advanceTimersByTime(300);
    setDraft("c1", "");
    expect(stored("c1")).toBeNull();
    expect(getDraft("c1")).toBe("");
  });

  it("a restart reads the stored draft once", () => {
    localStorage.setItem("tovix.draft.c9", "上次的");
    const read = vi.spyOn(Storage.prototype, "getItem");
    expect(getDraft("c9")).toBe("上次的");
    expect(getDraft("c9")).toBe("上次的");
    expect(read).toHaveBeenCalledTimes(1);
  });

  it("a storage that refuses reads and writes gives empty drafts and throws nothing", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(getDraft("x")).toBe("");
    setDraft("x", "很长".repeat(100_000));
    expect(() => vi.advanceTimersByTime(300)).not.toThrow();
    expect(() => window.dispatchEvent(new Event("pagehide"))).not.toThrow();
    expect(getDraft("x")).toHaveLength(200_000); // kept in memory for this session
  });

  it("sign-out forgets the cache, pending writes and side state", () => {
    setDraft("a", "未写");
    setDraftSide("a", { files: 2 });
    resetDrafts();
    vi.advanceTimersByTime(1000);
    expect(stored("a")).toBeNull();
    expect(getDraft("a")).toBe("");
    expect(getDraftSide("a")).toBeUndefined();
  });

  it("useDraft re-renders on change and takes a function of the current text", () => {
    let set: (n: string | ((c: string) => string)) => void = () => {};
    function Composer() {
      const [text, setText] = useDraft("c1");
      set = setText;
      return <p data-testid="text">{text}</p>;
    }
    render(<Composer />);
    act(() => set("你"));
    act(() => set((c) => c + "好"));
    expect(screen.getByTestId("text").textContent).toBe("你好");
    vi.advanceTimersByTime(300);
    expect(stored("c1")).toBe("你好");
  });
});
