import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import type { Internals } from "../../bridge/framework";
import { escapeDepth, pushEscape } from "./escape";
import { Dialog } from "../components/Dialog";
import { Menu } from "../components/Menu";

afterEach(() => {
  cleanup();
  delete window.__TOVIX_INTERNALS__;
});

const escape = (target: Element | Window = window, init: KeyboardEventInit = {}) => {
  const e = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
};

describe("Escape stack", () => {
  it("closes only the layer registered last, and does nothing when empty", () => {
    const closed: string[] = [];
    const page = vi.fn();
    window.addEventListener("keydown", page);
    const a = pushEscape(() => closed.push("a"));
    const b = pushEscape(() => closed.push("b"));
    const e = escape();
    expect(closed).toEqual(["b"]);
    expect(e.defaultPrevented).toBe(true);
    expect(page).not.toHaveBeenCalled();
    b();
    a();
    expect(escapeDepth()).toBe(0);
    expect(escape().defaultPrevented).toBe(false);
    expect(page).toHaveBeenCalledOnce();
    window.removeEventListener("keydown", page);
  });

  it("stays consistent when layers go in any order, even twice", () => {
    const closed: string[] = [];
    const a = pushEscape(() => closed.push("a"));
    const b = pushEscape(() => closed.push("b"));
    const c = pushEscape(() => closed.push("c"));
    b();
    b();
    escape();
    c();
    escape();
    a();
    expect(closed).toEqual(["c", "a"]);
    expect(escapeDepth()).toBe(0);
  });

  it("ignores Escape during a composition and inside the remote screen", () => {
    const close = vi.fn();
    const remove = pushEscape(close);
    const remote = document.createElement("div");
    remote.setAttribute("data-remote-keys", "");
    const key = document.createElement("input");
    remote.append(key);
    document.body.append(remote);
    escape(window, { isComposing: true });
    escape(window, { keyCode: 229 } as KeyboardEventInit);
    const e = escape(key);
    expect(close).not.toHaveBeenCalled();
    expect(e.defaultPrevented).toBe(false);
    remote.remove();
    remove();
  });
});

function fakeBridge() {
  const webShow: boolean[] = [];
  const internals: Internals = {
    label: "main",
    invoke: async (cmd, args) => {
      if (cmd === "web_show") webShow.push((args as { on: boolean }).on);
      return null;
    },
    channel: () => 1,
    dropChannel: () => {},
    listen: () => 1,
    unlisten: () => {},
  };
  return { internals, webShow };
}

describe("overlay counter", () => {
  it("hides the web panel while any hiding overlay is open, and shows it again after the last", async () => {
    const bridge = fakeBridge();
    window.__TOVIX_INTERNALS__ = bridge.internals;
    vi.resetModules();
    const native = await import("../../bridge/native");
    const overlay = await import("./overlay");
    native.setPanelWanted(true);
    const menu = overlay.registerOverlay();
    const dialog = overlay.registerOverlay();
    const quiet = overlay.registerOverlay(false);
    expect(overlay.overlayCounts()).toEqual({ all: 3, hiding: 2 });
    dialog();
    dialog();
    menu();
    expect(overlay.anyOverlayOpen()).toBe(true);
    quiet();
    expect(overlay.overlayCounts()).toEqual({ all: 0, hiding: 0 });
    expect(bridge.webShow).toEqual([true, false, false, false, true]);
    native.setPanelWanted(false);
    overlay.registerOverlay()();
    expect(bridge.webShow.slice(-2)).toEqual([false, false]);
  });
});

function DialogWithMenu({ onDialogClosed }: { onDialogClosed: () => void }) {
  const [dialog, setDialog] = useState(true);
  const [menu, setMenu] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button>外面</button>
      {dialog && (
        <Dialog
          title="设置"
          onClose={() => {
            setDialog(false);
            onDialogClosed();
          }}
        >
          <button ref={trigger} onClick={() => setMenu(true)}>
            更多
          </button>
          {menu && (
            <Menu
              anchor={trigger.current!}
              items={[{ label: "改名" }, { label: "删掉" }]}
              onClose={() => setMenu(false)}
            />
          )}
        </Dialog>
      )}
    </>
  );
}

describe("menu in a dialog", () => {
  it("the first Escape closes only the menu and returns focus to its opener; the second closes the dialog", async () => {
    vi.useFakeTimers();
    const closed = vi.fn();
    render(<DialogWithMenu onDialogClosed={closed} />);
    expect(document.activeElement?.textContent).toBe("更多"); // the dialog focused its first control
    fireEvent.click(screen.getByText("更多"));
    expect(screen.getByRole("menu")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("改名");
    act(() => void escape(document.activeElement!));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("dialog")).toBeTruthy();
    act(() => void vi.runOnlyPendingTimers());
    expect(document.activeElement?.textContent).toBe("更多");
    act(() => void escape(document.activeElement!));
    expect(closed).toHaveBeenCalledOnce();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(escapeDepth()).toBe(0);
    vi.useRealTimers();
  });

  it("menu keys: arrows wrap, Home and End, Tab closes; choosing closes first, then acts", async () => {
    vi.useFakeTimers();
    const order: string[] = [];
    function M() {
      const [open, setOpen] = useState(true);
      const anchor = { left: 10, top: 10, right: 50, bottom: 30 };
      return open ? (
        <Menu
          anchor={anchor}
          items={[
            { label: "一" },
            { label: "二", disabled: true },
            "-",
            { label: "三", onClick: () => order.push(screen.queryByRole("menu") ? "open" : "closed") },
          ]}
          onClose={() => {
            order.push("close");
            setOpen(false);
          }}
        />
      ) : null;
    }
    const { unmount } = render(<M />);
    const menu = screen.getByRole("menu");
    const at = () => document.activeElement?.textContent;
    expect(at()).toBe("一");
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(at()).toBe("三"); // the disabled item is skipped
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(at()).toBe("一");
    fireEvent.keyDown(menu, { key: "ArrowUp" });
    expect(at()).toBe("三");
    fireEvent.keyDown(menu, { key: "Home" });
    expect(at()).toBe("一");
    fireEvent.keyDown(menu, { key: "End" });
    fireEvent.click(document.activeElement!);
    expect(order[0]).toBe("close");
    unmount();
    render(<M />);
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Tab" });
    expect(screen.queryByRole("menu")).toBeNull();
    vi.useRealTimers();
  });

  it("a press outside closes the menu, but not the press that opened it", async () => {
    vi.useFakeTimers();
    const close = vi.fn();
    render(<Menu anchor={{ left: 0, top: 0, right: 10, bottom: 10 }} items={[{ label: "一" }]} onClose={close} />);
    fireEvent.pointerDown(document.body);
    expect(close).not.toHaveBeenCalled();
    act(() => void vi.runOnlyPendingTimers());
    fireEvent.pointerDown(screen.getByText("一"));
    expect(close).not.toHaveBeenCalled();
    fireEvent.pointerDown(document.body);
    expect(close).toHaveBeenCalledOnce();
    vi.useRealTimers();
  });

  it("a dialog opened from a menu item returns focus to the menu's opener", async () => {
    vi.useFakeTimers();
    function MenuThenDialog() {
      const [menu, setMenu] = useState(false);
      const [dialog, setDialog] = useState(false);
      const trigger = useRef<HTMLButtonElement>(null);
      return (
        <>
          <button ref={trigger} onClick={() => setMenu(true)}>
            更多
          </button>
          {menu && (
            <Menu
              anchor={trigger.current!}
              items={[{ label: "改名…", onClick: () => setDialog(true) }]}
              onClose={() => setMenu(false)}
            />
          )}
          {dialog && (
            <Dialog title="改名" onClose={() => setDialog(false)}>
              <input aria-label="新名字" />
            </Dialog>
          )}
        </>
      );
    }
    render(<MenuThenDialog />);
    const trigger = screen.getByText("更多");
    trigger.focus();
    fireEvent.click(trigger);
    fireEvent.click(screen.getByText("改名…"));
    act(() => void vi.runOnlyPendingTimers());
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(screen.getByLabelText("新名字"));
    act(() => void escape(document.activeElement!));
    act(() => void vi.runOnlyPendingTimers());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(trigger);
    vi.useRealTimers();
  });

  it("focus is left alone when something else took it, and nothing breaks when the opener is gone", async () => {
    vi.useFakeTimers();
    function Gone() {
      const [dialog, setDialog] = useState(false);
      const [opener, setOpener] = useState(true);
      return (
        <>
          {opener && <button onClick={() => setDialog(true)}>打开</button>}
          <button>别处</button>
          {dialog && (
            <Dialog title="看看" onClose={() => setDialog(false)}>
              <button onClick={() => setOpener(false)}>拿掉打开</button>
            </Dialog>
          )}
        </>
      );
    }
    render(<Gone />);
    screen.getByText("打开").focus();
    fireEvent.click(screen.getByText("打开"));
    fireEvent.click(screen.getByText("拿掉打开"));
    act(() => void escape(document.activeElement!));
    expect(() => act(() => void vi.runOnlyPendingTimers())).not.toThrow();
    expect(document.activeElement).toBe(document.body);
    vi.useRealTimers();
  });
});
