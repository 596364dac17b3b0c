import { describe, expect, it } from "vitest";
import {
  changeSummary,
  diffLines,
  homeRelative,
  pullOffer,
  repoFromGitConfig,
  repoPresent,
  sourceDescription,
  sourceStateLine,
  type Source,
} from "./source";

describe("home-relative paths", () => {
  it.each([
    ["/home/ann", "/home/ann/", "~"],
    ["/home/ann/code/x", "/home/ann", "~/code/x"],
    ["/home/anna/x", "/home/ann", "/home/anna/x"],
    ["/Home/ann/x", "/home/ann", "/Home/ann/x"],
    ["/srv/x", "/home/ann", "/srv/x"],
    ["/srv/x", "", "/srv/x"],
    ["C:\\Users\\Ann\\code", "c:\\users\\ann\\", "~\\code"],
    ["c:/users/ann/code", "C:\\Users\\Ann", "~/code"],
    ["C:\\Users\\Anna", "C:\\Users\\Ann", "C:\\Users\\Anna"],
    ["\\\\server\\share\\me", "\\\\server\\share", "~\\me"],
  ])("%s under %s → %s", (path, home, want) => expect(homeRelative(path, home)).toBe(want));
});

describe("source descriptions", () => {
  const devices = [
    { id: "d1", name: "MacBook", online: true },
    { id: "d2", name: "我的电脑", online: false },
  ];
  it.each<[Source, string]>([
    [{ kind: "github", repo: "ann/site", branch: "main" }, "GitHub ann/site · 分支 main"],
    [{ kind: "github", repo: "ann/site", branch: "main", workBranch: "tovix/fix" }, "GitHub ann/site · 分支 tovix/fix"],
    [
      { kind: "github", repo: "ann/site", local: { id: "l", path: "/home/ann/site" } },
      "GitHub：ann/site · 本机：~/site",
    ],
    [{ kind: "folder", device: "d1", path: "/home/ann/x" }, "MacBook 上 ~/x · 在线"],
    [{ kind: "folder", device: "d2", path: "/srv/x" }, "我的电脑上 /srv/x · 不在线"],
    [{ kind: "folder", device: "d1", deviceName: "工作机", path: "/home/ann" }, "工作机上 ~ · 在线"],
    [{ kind: "folder", device: "gone", path: "/x" }, "一台忘掉的电脑上 /x · 不在线"],
  ])("%o → %s", (source, text) => expect(sourceDescription(source, devices, "/home/ann")).toBe(text));

  it("state lines", () => {
    expect(sourceStateLine({ kind: "github", pulling: true, error: "x" })).toBe("正在拉一份到云端…");
    expect(sourceStateLine({ kind: "github", error: "没权限" })).toBe("接上了，但还没拉下来：没权限");
    expect(sourceStateLine({ kind: "github", error: "没权限", pulledAt: 5 })).toBe("没权限");
    expect(sourceStateLine({ kind: "folder", error: "断了" })).toBe("断了");
    expect(sourceStateLine({ kind: "folder" })).toBeNull();
  });

  it("change summary, pull offer, already present", () => {
    expect(changeSummary(3, "tovix/a")).toBe("改了 3 个文件 · 云端 · tovix/a");
    expect(pullOffer("tovix/a")).toBe("把「tovix/a」拉到我电脑上");
    const sources: Source[] = [
      { kind: "github", repo: "Ann/Site" },
      { kind: "folder", repo: "ann/tool" },
    ];
    expect([
      repoPresent("ann/site", sources),
      repoPresent("ANN/TOOL", sources),
      repoPresent("ann/other", sources),
    ]).toEqual([false, true, false]);
    expect(repoPresent("ann/site", [{ kind: "github", repo: "ann/site", local: { id: "l", path: "/p" } }])).toBe(true);
  });
});

describe("repository from a git configuration", () => {
  const config = (url: string, section = '[remote "origin"]') =>
    `[core]\n\turl = https://github.com/not/this\n${section}\n\turl = ${url}\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n`;
  it.each([
    [config("git@github.com:ann/site.git"), "ann/site"],
    [config("https://github.com/ann/site.git/"), "ann/site"],
    [config("http://github.com/ann/site"), "ann/site"],
    [config("ssh://git@github.com/ann/site.git"), "ann/site"],
    [config("https://github.com/ann/site/extra"), null],
    [config("https://github.com/ann"), null],
    [config("https://gitlab.com/ann/site.git"), null],
    [config("https://github.com.evil.example/ann/site"), null],
    [config("git@github.com:ann/site.git", '[remote "upstream"]'), null],
    [config("https://ann:ghp_secret@github.com/ann/site.git"), "ann/site"],
    [config("https://x-access-token:t0k@github.com:443/ann/site"), "ann/site"],
    [config("https://ann@github.com.evil.example/ann/site"), null],
    [config("https://github.com@evil.example/ann/site"), null],
    ["", null],
  ])("%#", (text, repo) => expect(repoFromGitConfig(text)).toBe(repo));
});

describe("diff lines", () => {
  it("meta up to the first hunk and on later hunks, then added, removed and plain", () => {
    const diff = "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-old\n+new\n same\n@@ -9 +9 @@\n+more\n";
    expect(diffLines(diff).map((l) => l.kind)).toEqual([
      "meta",
      "meta",
      "meta",
      "meta",
      "removed",
      "added",
      "plain",
      "meta",
      "added",
    ]);
    expect(diffLines("")).toEqual([]);
  });
});
