// Chat writes against a stand-in cloud: what each sends and the toast it leaves.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient } from "../../api";
import { closeToast, latestActionToast, runToastAction, useToasts } from "../../kit";
import { fakeCloud } from "../../testing/cloud";
import { FolderSettingsDialog } from "../../widgets/folders/Settings";
import { archiveSelection, deleteChat, rename } from "./actions";
import type { ChatRef } from "../../api";

function Toasts() {
  return (
    <ul aria-label="toasts">
      {useToasts().map((t) => (
        <li key={t.id}>{t.text}</li>
      ))}
    </ul>
  );
}
const toasts = () => screen.queryAllByRole("listitem").map((l) => l.textContent);

beforeEach(() => {
  render(<Toasts />);
});
afterEach(() => {
  act(() => closeToast());
  cleanup();
  queryClient.clear();
  vi.unstubAllGlobals();
});

const thread: ChatRef = {
  projectId: "f/1",
  thread: "t#2",
  primary: false,
  title: "提纲",
  pinned: false,
  folder: "f/1",
  unread: false,
  channel: false,
};

describe("archiving a selection", () => {
  it("stops at the second of three when it fails and says one of three went", async () => {
    const cloud = fakeCloud({
      "POST /space/projects/a/archive": () => ({ json: { ok: true, schedules: 0 } }),
      "POST /space/projects/b/archive": () => ({ status: 500, json: { detail: "Internal Server Error" } }),
      "POST /space/projects/c/archive": () => ({ json: { ok: true, schedules: 0 } }),
    });
    await act(() => archiveSelection(["a", "b", "c"]));
    expect(cloud.called("POST /space/projects/c/archive")).toHaveLength(0);
    expect(toasts()).toEqual(["没归档完（1 / 3）：服务器出了点问题，过一会儿再试"]);
  });
});

describe("deleting a thread of a folder", () => {
  it("moves it out first; a failed trash says so and leaves it a chat of its own", async () => {
    const cloud = fakeCloud({
      "POST /space/threads/t%232/move": () => ({ json: { projectId: "c9", id: "t#2" } }),
      "POST /space/projects/c9/trash": () => ({ status: 500, json: { detail: "Internal Server Error" } }),
    });
    await act(() => deleteChat(thread));
    expect(cloud.called("POST /space/threads/t%232/move")[0].body).toEqual({ folder: null });
    expect(toasts()).toEqual(["挪出了文件夹，但没删成：服务器出了点问题，过一会儿再试"]);
  });

  it("puts a trashed thread back into its folder from the toast's undo", async () => {
    const cloud = fakeCloud({
      "POST /space/threads/t%232/move": () => ({ json: { projectId: "c9", id: "t#2" } }),
      "POST /space/projects/c9/trash": () => ({ json: { ok: true } }),
      "POST /space/projects/c9/unarchive": () => ({ json: { ok: true, schedules: 0 } }),
    });
    await act(() => deleteChat(thread));
    const toast = latestActionToast();
    expect(toast?.text).toBe("删掉了。7 天内在「文件夹」页最底下的「最近删除」里能拿回来");
    act(() => runToastAction(toast!.id));
    await vi.waitFor(() => expect(cloud.called("POST /space/threads/t%232/move")).toHaveLength(2));
    expect(cloud.called("POST /space/threads/t%232/move").map((c) => c.body)).toEqual([
      { folder: null },
      { folder: "f/1" },
    ]);
  });
});

describe("renaming", () => {
  it.each([
    ["a thread takes a title", thread, "PATCH /space/threads/t%232", { title: "新名字" }],
    [
      "a chat of its own takes a name",
      { ...thread, thread: "m1", primary: true, folder: null, projectId: "c/3" },
      "PATCH /space/projects/c%2F3",
      { name: "新名字" },
    ],
  ])("%s", async (_, ref, route, body) => {
    const cloud = fakeCloud({ [route]: () => ({ json: {} }) });
    await act(() => rename(ref, "  新名字 "));
    expect(cloud.called(route).map((c) => c.body)).toEqual([body]);
  });

  it("refuses an empty name without a call", async () => {
    const cloud = fakeCloud();
    await act(() => rename(thread, "   "));
    expect(cloud.calls).toHaveLength(0);
    expect(toasts()).toEqual(["名字不能空着，没改"]);
  });
});

describe("where a folder is kept", () => {
  it("offers no move from another computer while this one was never connected, and says why", async () => {
    fakeCloud({
      "GET /space/projects/f1": () => ({
        json: { id: "f1", name: "装修", kind: "project", localDevice: "d-office", localDeviceName: "办公室电脑" },
      }),
      "GET /space/hands": () => ({ json: { items: [{ id: "d-office", name: "办公室电脑" }] } }),
    });
    render(
      <QueryClientProvider client={queryClient}>
        <FolderSettingsDialog id="f1" onClose={() => {}} />
      </QueryClientProvider>,
    );
    const button = (await screen.findByRole("button", { name: "换到这台电脑上" })) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(screen.getByText("存在「办公室电脑」上")).toBeTruthy();
    expect(screen.getByText("这台电脑还没连上过 Tovix：连上一次（设置 → 设备里看得到它）才能存过来")).toBeTruthy();
  });
});
