// Folder settings: what a save sends, when deleting is allowed, the move
// toast; sources: the repo chooser's rows, what a picked folder sends, and the
// GitHub area's authorisation and account switch.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient } from "../../api";
import { useToasts } from "../../kit";
import { fakeCloud } from "../../testing/cloud";
import { deleteAllowed, factText, lostToast, relativeAge, settingsChanges } from "./Settings";
import { folderSourceBody, repoChoices, SourcesSection } from "./Sources";

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("saving folder settings", () => {
  const folder = { name: "官网改版", brief: "年底上线" };
  it.each([
    ["nothing changed", "官网改版", "年底上线", {}],
    ["spaces around the same texts", "  官网改版 ", "年底上线  ", {}],
    ["only the name", " 官网 ", "年底上线", { name: "官网" }],
    ["only the goal", "官网改版", "下周", { brief: "下周" }],
    ["an emptied goal", "官网改版", "  ", { brief: "" }],
    ["an empty name is no change", "  ", "年底上线", {}],
  ])("%s", (_, name, brief, want) => expect(settingsChanges(folder, name, brief)).toEqual(want));
});

describe("confirming a folder's deletion", () => {
  it.each([
    [" 装修 ", "装修", true],
    ["装修", " 装修", true],
    ["装修新家", "装修", false],
    ["Site", "site", false],
    ["", "装修", false],
  ])("%j for %j → %s", (typed, name, want) => expect(deleteAllowed(typed, name)).toBe(want));
});

describe("texts of the settings dialog", () => {
  it.each([
    [10, "刚刚"],
    [44, "刚刚"],
    [120, "2 分钟前"],
    [7200, "2 小时前"],
    [3 * 86_400, "3 天前"],
  ])("%i s ago → %s", (ago, want) => expect(relativeAge(1_000_000 - ago, 1_000_000)).toBe(want));
  it.each([
    ["【你的要求】  回复要短", "回复要短"],
    ["【去哪找】文档在共享盘", "文档在共享盘"],
    ["【别的】原样", "【别的】原样"],
  ])("%s", (text, want) => expect(factText(text)).toBe(want));
});

function Toasts() {
  return (
    <ul>
      {useToasts().map((t) => (
        <li key={t.id}>{t.text}</li>
      ))}
    </ul>
  );
}

describe("moving a folder to this computer", () => {
  it("names the chats left behind for 8 seconds, and says nothing when none are", () => {
    vi.useFakeTimers();
    render(<Toasts />);
    act(() => lostToast(0));
    expect(screen.queryAllByRole("listitem")).toHaveLength(0);
    act(() => lostToast(2));
    const text = "换过来了。有 2 条对话的记录留在原来那台电脑上，在这台是空的";
    expect(screen.getByText(text)).toBeTruthy();
    act(() => vi.advanceTimersByTime(7900));
    expect(screen.queryByText(text)).toBeTruthy();
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByText(text)).toBeNull();
  });
});

describe("the repo chooser's rows", () => {
  const hits = [
    { fullName: "ann/site", private: true },
    { fullName: "ann/tool", private: false },
  ];
  it.each([
    ["a typed owner/name nobody returned", "owner/x", hits, ["ann/site", "ann/tool", "接 owner/x"]],
    ["a typed name matching a hit in another case", "ANN/Site", hits, ["ann/site", "ann/tool"]],
    ["no slash, no typed row", "site", hits, ["ann/site", "ann/tool"]],
  ])("%s", (_, query, list, want) =>
    expect(repoChoices(query, list).map((r) => (r.typed ? `接 ${r.name}` : r.name))).toEqual(want),
  );
  it("lists at most eight hits", () => {
    const many = Array.from({ length: 12 }, (_, i) => ({ fullName: `ann/r${i}` }));
    expect(repoChoices("ann", many)).toHaveLength(8);
  });
});

describe("a picked folder of this computer", () => {
  const origin = (url: string) => `[core]\n\tbare = false\n[remote "origin"]\n\turl = ${url}\n`;
  it.each([
    ["no git configuration", undefined, undefined],
    ["a plain origin", origin("git@github.com:ann/site.git"), "ann/site"],
    ["an origin holding a token", origin("https://ann:ghp_SECRET@github.com/ann/site.git"), "ann/site"],
    ["an origin elsewhere", origin("https://gitlab.com/ann/site.git"), undefined],
  ])("%s", (_, config, repo) => {
    const body = folderSourceBody({ device: "lnx-1", path: "/home/ann/site", config });
    expect(body).toEqual({ kind: "folder", device: "lnx-1", path: "/home/ann/site", ...(repo ? { repo } : {}) });
    expect(JSON.stringify(body)).not.toMatch(/SECRET|remote|url/);
  });
});

describe("the GitHub area", () => {
  const mount = () =>
    render(
      <QueryClientProvider client={queryClient}>
        <SourcesSection folder="f/1" sources={[]} />
      </QueryClientProvider>,
    );
  beforeEach(() => queryClient.clear());

  it("posts nothing to finish when the sign-in window was closed, and asks the status again", async () => {
    const cloud = fakeCloud({
      "GET /space/github": () => ({ json: { configured: true, linked: false } }),
      "POST /space/github/connect": () => ({ json: { url: "https://github.com/login/oauth/authorize?state=s" } }),
    });
    mount();
    expect(
      screen.getByText("还没接。接 GitHub repo，Tovix 在云端拉一份来改；选电脑上的文件夹，在你电脑上改。"),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "接 GitHub repo" }));
    fireEvent.click(await screen.findByRole("button", { name: "先用 GitHub 授权" }));
    await waitFor(() => expect(cloud.called("GET /space/github")).toHaveLength(2));
    expect(cloud.called("POST /space/github/connect")[0].query.get("app")).toBe("1");
    expect(cloud.called("POST /space/github/finish")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "先用 GitHub 授权" })).toBeTruthy();
  });

  it("stops switching accounts at the unlink's warning and shows it as an alert", async () => {
    const warn = "这个 GitHub 账号还接着 2 个文件夹";
    const cloud = fakeCloud({
      "GET /space/github": () => ({ json: { configured: true, linked: true, login: "ann" } }),
      "DELETE /space/github": () => ({ json: { warn } }),
    });
    mount();
    fireEvent.click(screen.getByRole("button", { name: "接 GitHub repo" }));
    expect(await screen.findByText(/已授权：ann/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "换个账号" }));
    expect((await screen.findByRole("alert")).textContent).toBe(warn);
    expect(cloud.called("POST /space/github/connect")).toHaveLength(0);
  });

  it("says when the server offers no GitHub", async () => {
    fakeCloud({ "GET /space/github": () => ({ json: { configured: false, linked: false } }) });
    mount();
    fireEvent.click(screen.getByRole("button", { name: "接 GitHub repo" }));
    expect(await screen.findByText("这台服务器没开 GitHub。")).toBeTruthy();
  });
});
