// The sections that exist only inside the program, with its commands stood in.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { queryClient } from "../../api";
import { startSession } from "../../session";
import { toasts, wrapWithToasts as wrap } from "./testParts";

const program = vi.hoisted(() => ({
  answers: {} as Record<string, (args: Record<string, unknown>) => unknown>,
  calls: [] as [string, Record<string, unknown>][],
}));

vi.mock("../../bridge/native", async (actual) => ({
  ...(await actual<typeof import("../../bridge/native")>()),
  inApp: true,
  invoke: async (cmd: string, args: Record<string, unknown>) => {
    program.calls.push([cmd, args]);
    const answer = program.answers[cmd];
    if (!answer) throw new Error(`这个版本还没有「${cmd}」功能`);
    return answer(args);
  },
}));

const { ComputerBlock } = await import("./LocalBlocks");
const { AboutBlock } = await import("./PrivacyBlocks");

beforeAll(() => startSession());
beforeEach(() => {
  queryClient.clear();
  program.calls.length = 0;
  program.answers = {};
});
afterEach(cleanup);

const sent = (cmd: string) => program.calls.filter(([c]) => c === cmd).map(([, a]) => a);
const PREFS = { on: true, top: false, size: 128, paused: false };

describe("this computer", () => {
  it("sends the whole merged record when the pet's size moves, and disables the pet rows while it is hidden", async () => {
    program.answers = { pet_prefs: () => PREFS, pet_prefs_set: () => null, "plugin:autostart|is_enabled": () => false };
    wrap(<ComputerBlock />);
    const size = (await screen.findByRole("slider", { name: "桌宠大小" })) as HTMLInputElement;
    expect([size.min, size.max, size.step]).toEqual(["80", "240", "8"]);
    fireEvent.change(size, { target: { value: "160" } });
    fireEvent.click(screen.getByRole("switch", { name: "显示桌宠" }));
    expect(sent("pet_prefs_set")).toEqual([
      { prefs: { ...PREFS, size: 160 } },
      { prefs: { ...PREFS, size: 160, on: false } },
    ]);
    for (const name of ["桌宠保持在其他窗口上方", "暂停动画"])
      expect(screen.getByRole("switch", { name })).toHaveProperty("disabled", true);
    expect(size.disabled).toBe(true);
    expect(document.getElementById("pet-settings")?.getAttribute("aria-label")).toBe("这台电脑");
  });

  it("switches starting with the computer and shows what the program then reports", async () => {
    let entry = false;
    program.answers = {
      "plugin:autostart|is_enabled": () => entry,
      "plugin:autostart|enable": () => ((entry = true), null),
      "plugin:autostart|disable": () => ((entry = false), null),
    };
    wrap(<ComputerBlock />);
    const autostart = screen.getByRole("switch", { name: "开机自启" });
    await waitFor(() => expect(autostart).toHaveProperty("disabled", false));
    fireEvent.click(autostart);
    await waitFor(() => expect(autostart.getAttribute("aria-checked")).toBe("true"));
    fireEvent.click(autostart);
    await waitFor(() => expect(autostart.getAttribute("aria-checked")).toBe("false"));
    expect(program.calls.map(([c]) => c).filter((c) => c.includes("able") && !c.endsWith("is_enabled"))).toEqual([
      "plugin:autostart|enable",
      "plugin:autostart|disable",
    ]);
    // No pet rows before the preferences are known.
    expect(screen.queryByRole("slider")).toBeNull();
  });

  it("leaves the autostart switch disabled when the program cannot say", async () => {
    wrap(<ComputerBlock />);
    await waitFor(() => expect(sent("plugin:autostart|is_enabled")).toHaveLength(1));
    expect(screen.getByRole("switch", { name: "开机自启" })).toHaveProperty("disabled", true);
  });
});

describe("the version row inside the program", () => {
  it.each([
    ["a finished download", () => ({ current: "1.0.9", ready: "1.1.0" }), "新版本 1.1.0 下好了"],
    ["no newer version", () => ({ current: "1.0.9" }), "已经是最新版（1.0.9）"],
    ["a check without a body", null, "没查成：这个版本还没有「update_check」功能"],
  ])("checks and tells %s in a toast", async (_name, answer, toast) => {
    program.answers = {
      app_info: () => ({
        version: "1.0.9",
        client: "linux/1.0.9+2026112401",
        server: "https://cloud.test",
        device: "d",
      }),
      ...(answer ? { update_check: answer } : {}),
    };
    wrap(<AboutBlock />);
    await screen.findByText("1.0.9（2026112401）");
    fireEvent.click(screen.getByRole("button", { name: "检查更新…" }));
    await toasts().findByText(toast);
  });

  it("installs a ready update and opens the site's pages from the program's server", async () => {
    program.answers = {
      app_info: () => ({ version: "1.0.9", client: "linux/1.0.9", server: "https://cloud.test", device: "d" }),
      update_state: () => ({ current: "1.0.9", ready: "1.1.0" }),
      update_install: () => true,
    };
    // Outside links go through the bridge's own helper, which opens a tab here.
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    wrap(<AboutBlock />);
    fireEvent.click(await screen.findByRole("button", { name: "重启更新" }));
    fireEvent.click(screen.getByRole("button", { name: "第三方共享" }));
    expect(sent("update_install")).toEqual([{ force: false }]);
    expect(opened.mock.calls.map((c) => c[0])).toEqual(["https://cloud.test/privacy/shared"]);
    opened.mockRestore();
    expect(screen.getByText("新版本 1.1.0 下好了，点右边装")).toBeTruthy();
  });
});
