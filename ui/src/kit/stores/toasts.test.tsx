import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { closeToast, latestActionToast, pauseToast, resumeToast, showError, showToast, useToasts } from "./toasts";
import { ToastList } from "../components/ToastList";

function texts(): string[] {
  let out: string[] = [];
  function Probe() {
    out = useToasts().map((t) => t.text);
    return null;
  }
  const r = render(<Probe />);
  r.unmount();
  return out;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  closeToast();
  cleanup();
  vi.useRealTimers();
});

describe("toast queue", () => {
  it("keeps three, dropping the oldest with its timer", () => {
    for (const t of ["一", "二", "三", "四"]) showToast(t);
    expect(texts()).toEqual(["二", "三", "四"]);
    expect(vi.getTimerCount()).toBe(3);
  });

  it("survives a storm: a hundred toasts leave three and three timers", () => {
    for (let i = 0; i < 100; i++) showToast(`第 ${i} 条`, { action: { label: "撤销", onClick: () => {} } });
    expect(texts()).toEqual(["第 97 条", "第 98 条", "第 99 条"]);
    expect(vi.getTimerCount()).toBe(3);
  });

  it.each([
    ["plain, default", 4000, undefined, false],
    ["plain, asked for 3 s", 3000, 3000, false],
    ["action, asked for 3 s", 8000, 3000, true],
    ["action, asked for 10 s", 10000, 10000, true],
  ])("%s lasts %s ms", (_name, lasts, ms, withAction) => {
    showToast("好了", {
      ms: ms as number | undefined,
      action: withAction ? { label: "撤销", onClick: () => {} } : undefined,
    });
    vi.advanceTimersByTime(lasts - 1);
    expect(texts()).toEqual(["好了"]);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
  });

  it("an error toast has the prefix and the message, and stays until closed", () => {
    const id = showError({ status: 502, message: "服务器太久没回" });
    showError(new Error("网络断了"), "没存上");
    showError("坏了");
    vi.advanceTimersByTime(60_000);
    expect(texts()).toEqual(["没办成：服务器太久没回", "没存上：网络断了", "没办成：坏了"]);
    closeToast(id);
    expect(texts()).toHaveLength(2);
  });

  it("pausing 500 ms before the close keeps at least 1 s, resumed later", () => {
    const id = showToast("存好了");
    vi.advanceTimersByTime(3500);
    pauseToast(id);
    vi.advanceTimersByTime(10_000);
    expect(texts()).toEqual(["存好了"]);
    resumeToast(id);
    vi.advanceTimersByTime(999);
    expect(texts()).toEqual(["存好了"]);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
  });

  it("pausing early keeps the time actually left", () => {
    const id = showToast("存好了", { ms: 4000 });
    vi.advanceTimersByTime(1000);
    pauseToast(id);
    resumeToast(id);
    vi.advanceTimersByTime(2999);
    expect(texts()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(texts()).toHaveLength(0);
  });

  it("the latest action toast is the newest one that has an action", () => {
    showToast("甲", { action: { label: "撤销", onClick: () => {} } });
    showToast("乙", { action: { label: "撤销", onClick: () => {} } });
    showToast("丙");
    expect(latestActionToast()?.text).toBe("乙");
  });
});

describe("toast list", () => {
  it("Ctrl+Z outside text entry undoes through the newest action toast; inside a field it does not", () => {
    const undo = vi.fn();
    render(
      <>
        <input aria-label="输入" />
        <ToastList />
      </>,
    );
    act(() => void showToast("挪走了", { action: { label: "撤销", onClick: undo } }));
    const field = screen.getByLabelText("输入");
    field.focus();
    fireEvent.keyDown(field, { key: "z", ctrlKey: true });
    expect(undo).not.toHaveBeenCalled();
    field.blur();
    fireEvent.keyDown(document.body, { key: "z", ctrlKey: true, shiftKey: true });
    expect(undo).not.toHaveBeenCalled();
    const e = fireEvent.keyDown(document.body, { key: "z", ctrlKey: true });
    expect(e).toBe(false); // default prevented
    expect(undo).toHaveBeenCalledOnce();
    expect(screen.queryByText("挪走了")).toBeNull();
  });

  it("clicking a plain toast closes it; the action button removes the toast, then acts; errors close by their button", () => {
    const order: string[] = [];
    render(<ToastList />);
    act(() => {
      showToast("存好了");
      showToast("删掉了", {
        action: {
          label: "撤销",
          onClick: () => order.push(latestActionToast() ? "toast still there" : "toast gone"),
        },
      });
      showError(new Error("网络断了"));
    });
    fireEvent.click(screen.getByText("存好了"));
    expect(screen.queryByText("存好了")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "撤销" }));
    expect(order).toEqual(["toast gone"]);
    expect(screen.getByRole("alert").textContent).toContain("没办成：网络断了");
    fireEvent.click(screen.getByRole("button", { name: "关掉这条" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
