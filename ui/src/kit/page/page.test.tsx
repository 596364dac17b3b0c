import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import {
  APPROVAL_POLICIES,
  actionWord,
  closedLabel,
  decisionsLabel,
  isWeighty,
  money,
  needLabel,
  nextItem,
  waitingLabel,
} from "./approvals";
import { deleteChatFolderText, deleteStoredItemText, storageSize, storageUse, undeletableNote } from "./storage";
import { installPageGuards, isGuardedKey } from "./guards";
import { useVisiblePoll } from "./visiblePoll";

describe("approval card texts", () => {
  it("labels, money, action words and policies", () => {
    expect(waitingLabel(3)).toBe("等你 3");
    expect(decisionsLabel(2)).toBe("2 件等你拍板");
    expect([money(1200), money(1250), money(5), money(0)]).toEqual(["¥12", "¥12.50", "¥0.05", "¥0"]);
    expect([actionWord("order"), actionWord("publish"), actionWord("hand_click"), actionWord("constructor")]).toEqual([
      "下这一单",
      "发出去这一条",
      "hand_click",
      "constructor",
    ]);
    expect(APPROVAL_POLICIES.map((p) => p.label)).toEqual(["每次都问", "危险的才问"]);
  });

  it.each([
    [{ id: "1", type: "approval", kind: "send" }, true],
    [{ id: "1", type: "approval", kind: "spend" }, true],
    [{ id: "1", type: "approval", kind: "tool", draft: { to: "a@b.c" } }, true],
    [{ id: "1", type: "approval", kind: "tool", org: { id: "o" } }, true],
    [{ id: "1", type: "approval", kind: "delete" }, false],
    [{ id: "1", type: "question", kind: "send" }, false],
  ])("weighty %o → %s", (need, weighty) => expect(isWeighty(need)).toBe(weighty));

  it.each([
    [{ type: "question", kind: "send" }, "有个问题"],
    [{ type: "handover" }, "要你来"],
    [{ type: "approval", kind: "spend", scope: ["x", "hand_win__screen_click"] }, "要操作电脑"],
    [{ type: "approval", kind: "send", scope: ["hand_run"] }, "要在电脑上做"],
    [{ type: "approval", kind: "spend", scope: ["order"] }, "要花钱"],
    [{ type: "approval", kind: "send" }, "要对外发送"],
    [{ type: "approval", kind: "delete" }, "要删除"],
    [{ type: "approval", kind: "skill" }, "要用工具"],
    [{ type: "approval", kind: "hire" }, "要招人"],
    [{ type: "approval", kind: "other", scope: "hand_x" }, "需要批准"],
  ])("need %o is called %s", (need, label) => expect(needLabel({ id: "n", ...need })).toBe(label));

  it.each([
    ["withdrawn", undefined, "已撤回"],
    ["expired", "replaced", "已作废"],
    ["expired", "stopped", "已作废"],
    ["expired", "timeout", "已过期"],
    ["expired", undefined, "已过期"],
    ["approved", undefined, null],
  ])("closed state %s/%s → %s", (status, reason, label) => expect(closedLabel(status, reason)).toBe(label));

  it.each([
    ["b", () => false, "c"],
    ["c", () => false, "a"],
    ["b", (x: { id: string }) => x.id === "c", "a"],
    ["b", (x: { id: string }) => x.id !== "b", "b"],
    ["b", () => true, null],
    ["zz", () => false, "a"],
  ])("next after %s", (given, excluded, want) => {
    const list = [{ id: "a" }, { id: "b" }, { id: "c" }];
    expect(nextItem(list, given, excluded)?.id ?? null).toBe(want);
  });
});

describe("size and storage texts", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [9.96 * 1024, "10.0 KB"],
    [15.6 * 1024, "16 KB"],
    [1024 ** 2 * 512, "512 MB"],
    [1024 ** 3 * 1.5, "1.5 GB"],
    [1024 ** 3 * 20, "20.0 GB"],
    [1024 ** 4 * 3, "3.0 TB"],
    [1024 ** 5 * 2, "2048.0 TB"],
  ])("%i bytes read %s", (bytes, text) => expect(storageSize(bytes)).toBe(text));

  it("storage use with and without a capacity", () => {
    expect(storageUse(512 * 1024 ** 2, 1024 ** 3)).toEqual({ text: "已用 512 MB / 1.0 GB", share: 0.5 });
    expect(storageUse(3 * 1024 ** 3, 1024 ** 3).share).toBe(1);
    expect(storageUse(2048, 0)).toEqual({ text: "已用 2.0 KB", share: 0 });
  });

  it("delete texts and the notes beside items that cannot be deleted here", () => {
    expect(deleteChatFolderText("周报")).toBe("删掉对话「周报」？对话记录和它做的文件一起删掉，不能恢复。");
    expect(deleteStoredItemText("a.png", "1.2 MB")).toBe("删掉「a.png」（1.2 MB）？删了找不回。");
    expect(undeletableNote({ name: "x", clearKind: "checkpoints" })).toBe(
      "Tovix 改文件前留的，30 天后自己清掉；现在清，之前那几轮就不能撤销了。",
    );
    expect(undeletableNote({ name: "内置浏览器的资料" })).toBe("到「连接」页退出不用的网站，或者点「全部清除」。");
    expect(undeletableNote({ name: "分享出去的文件" })).toBe(
      "打开那个文件，在「分享链接」里撤销，这份就删掉；链接到期也会自己清。",
    );
    expect(undeletableNote({ name: "别的" })).toBe("这里删不了，现在还没有单独清理的入口。");
    expect(undeletableNote({ name: "a", kind: "folder" })).toBeNull();
  });
});

describe("page guards", () => {
  it.each([
    [{ key: "F5" }, true],
    [{ key: "F3" }, true],
    [{ key: "F7" }, true],
    [{ key: "BrowserBack" }, true],
    [{ key: "r", code: "KeyR", ctrlKey: true }, true],
    [{ key: "R", code: "KeyR", ctrlKey: true, shiftKey: true }, true],
    [{ key: "j", code: "KeyJ", ctrlKey: true }, true],
    [{ key: "к", code: "KeyR", ctrlKey: true }, true],
    [{ key: "c", code: "KeyC", ctrlKey: true }, false],
    [{ key: "v", code: "KeyV", ctrlKey: true }, false],
    [{ key: "r", code: "KeyR", ctrlKey: true, altKey: true }, false],
    [{ key: "r", code: "KeyR" }, false],
    [{ key: "F12" }, false],
  ])("%o guarded: %s", (k, guarded) =>
    expect(isGuardedKey({ code: "", ctrlKey: false, altKey: false, ...k })).toBe(guarded),
  );

  it("only prevents the browser's action; page handlers still see the keys", () => {
    installPageGuards();
    installPageGuards();
    const page = vi.fn();
    window.addEventListener("keydown", page);
    const reload = new KeyboardEvent("keydown", {
      key: "r",
      code: "KeyR",
      ctrlKey: true,
      bubbles: true,
      cancelable: true,
    });
    document.body.dispatchEvent(reload);
    const copy = new KeyboardEvent("keydown", {
      key: "c",
      code: "KeyC",
      ctrlKey: true,
      bubbles: true,
      cancelable: true,
    });
    document.body.dispatchEvent(copy);
    expect([reload.defaultPrevented, copy.defaultPrevented]).toEqual([true, false]);
    expect(page).toHaveBeenCalledTimes(2);
    window.removeEventListener("keydown", page);
  });

  it("keeps the context menu on text fields and selections, and when a page handled it", () => {
    installPageGuards();
    const menu = (target: Element) => {
      const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    document.body.innerHTML = '<p id="p">一段字</p><input id="i" /><div contenteditable="true" id="e"></div>';
    const p = document.getElementById("p")!;
    expect(menu(p)).toBe(true);
    expect(menu(document.getElementById("i")!)).toBe(false);
    expect(menu(document.getElementById("e")!)).toBe(false);
    const range = document.createRange();
    range.selectNodeContents(p);
    window.getSelection()!.addRange(range);
    expect(menu(p)).toBe(false);
    window.getSelection()!.removeAllRanges();
    document.body.innerHTML = "";
  });

  it("a drop opens nothing unless a page handler took it; the back and forward buttons do nothing", () => {
    installPageGuards();
    const drop = new Event("drop", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(drop);
    expect(drop.defaultPrevented).toBe(true);
    const back = new MouseEvent("mouseup", { button: 3, bubbles: true, cancelable: true });
    document.body.dispatchEvent(back);
    expect(back.defaultPrevented).toBe(true);
    const left = new MouseEvent("mouseup", { button: 0, bubbles: true, cancelable: true });
    document.body.dispatchEvent(left);
    expect(left.defaultPrevented).toBe(false);
  });
});

describe("visible poll", () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("polls at once and every interval only while seen, and again on focus", () => {
    vi.useFakeTimers();
    let focused = true;
    vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
    const calls: string[] = [];
    function Poller({ value }: { value: string | null }) {
      useVisiblePoll(value, (v) => calls.push(v), 1000);
      return null;
    }
    const { rerender } = render(<Poller value="a" />);
    expect(calls).toEqual(["a"]);
    act(() => void vi.advanceTimersByTime(2000));
    expect(calls).toEqual(["a", "a", "a"]);
    focused = false;
    act(() => void vi.advanceTimersByTime(3000));
    expect(calls).toHaveLength(3);
    focused = true;
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(calls).toHaveLength(4);
    rerender(<Poller value={null} />);
    act(() => void vi.advanceTimersByTime(5000));
    expect(calls).toHaveLength(4);
  });
});
