// The turn undo chip and its result texts; the memory notice.
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient } from "../../api";
import { fakeCloud } from "../../testing/cloud";
import { MemoryNotice, memoryOver, turnResultText, TurnUndoChip } from "./TurnUndo";

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.unstubAllGlobals();
});

describe("result texts", () => {
  it.each([
    [{ restored: ["a", "b"], removed: ["c"] }, true, "已改回 3 个文件"],
    [{ restored: ["a"], skipped: ["b", "c"] }, true, "已改回 1 个文件；2 个之后又改过或不能动，没碰"],
    [{ restored: [], skipped: ["a", "b"] }, true, "没有文件需要改回；2 个之后又改过或不能动，没碰"],
    [{}, true, "没有文件需要改回"],
    [{ restored: ["a"] }, false, "已恢复 1 个文件"],
    [{ skipped: ["a"] }, false, "没有文件需要恢复；1 个之后又改过或不能动，没碰"],
  ])("%j undo=%s → %s", (result, undo, want) => expect(turnResultText(result, undo)).toBe(want));
});

const checkpoint = { id: "cp/1", seq: 4, count: 2, files: ["a.md", "docs/b.md"], undone: false };
const mount = (busy: boolean) =>
  render(
    <QueryClientProvider client={queryClient}>
      <TurnUndoChip checkpoint={checkpoint} folder="p 1" chat="t?1" busy={busy} />
    </QueryClientProvider>,
  );

describe("the undo chip", () => {
  it("is disabled, not hidden, while a turn runs", () => {
    fakeCloud();
    mount(true);
    const link = screen.getByRole("button", { name: "撤销这一轮的改动" }) as HTMLButtonElement;
    expect([link.disabled, link.title]).toEqual([true, "等这一轮结束再撤销"]);
  });

  it("asks first, undoes with the chat's scope, shows the result and offers to put the changes back", async () => {
    const cloud = fakeCloud({
      "POST /space/checkpoints/cp%2F1/undo": () => ({ json: { restored: ["a.md"], skipped: ["docs/b.md"] } }),
      "POST /space/checkpoints/cp%2F1/redo": () => ({ json: { restored: ["a.md"] } }),
    });
    mount(false);
    const link = screen.getByRole("button", { name: "撤销这一轮的改动" });
    expect(link.title).toBe("a.md\ndocs/b.md");
    fireEvent.click(link);
    expect(screen.getByText("把这一轮改过的 2 个文件改回去？")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "撤销" }));
    expect(await screen.findByText("已改回 1 个文件；1 个之后又改过或不能动，没碰")).toBeTruthy();
    const [call] = cloud.called("POST /space/checkpoints/cp%2F1/undo");
    expect([call.query.get("project"), call.query.get("chat")]).toEqual(["p 1", "t?1"]);
    const redo = screen.getByRole("button", { name: "恢复" });
    expect(redo.title).toBe("把撤销的改动放回去");
    fireEvent.click(redo);
    expect(await screen.findByText("已恢复 1 个文件")).toBeTruthy();
    expect(screen.getByRole("button", { name: "撤销这一轮的改动" })).toBeTruthy();
  });

  it("shows a failed undo's message and stays undoable", async () => {
    fakeCloud({ "POST /space/checkpoints/cp%2F1/undo": () => ({ status: 409, json: { detail: "已经撤销过了" } }) });
    mount(false);
    fireEvent.click(screen.getByRole("button", { name: "撤销这一轮的改动" }));
    fireEvent.click(screen.getByRole("button", { name: "撤销" }));
    expect(await screen.findByText("已经撤销过了")).toBeTruthy();
    expect(screen.getByRole("button", { name: "撤销" })).toBeTruthy();
  });
});

describe("the memory notice", () => {
  it.each([
    [{ count: 200, max: 200 }, null],
    [{ count: 201, max: 200 }, 200],
    [{ count: 500 }, null],
    [undefined, null],
  ])("%j → %s", (summary, want) => expect(memoryOver(summary)).toBe(want));

  it("puts the server's limit into its text and opens the memory page", async () => {
    fakeCloud({ "GET /space/memory": () => ({ json: { count: 151, max: 150 } }) });
    const open = vi.fn();
    render(
      <QueryClientProvider client={queryClient}>
        <MemoryNotice onOpen={open} />
      </QueryClientProvider>,
    );
    const button = await screen.findByRole("button", {
      name: "记忆超过 150 条了：多出来的 Tovix 看不到目录，去记忆页删掉几条用不上的，打开记忆页",
    });
    fireEvent.click(button);
    await waitFor(() => expect(open).toHaveBeenCalledOnce());
  });
});
