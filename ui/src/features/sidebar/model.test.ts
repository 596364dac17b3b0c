import { describe, expect, it } from "vitest";
import type { Folder, Thread } from "../../api";
import {
  buildSections,
  chatRefOf,
  clickSelection,
  exportFileName,
  movedPin,
  reorderedPins,
  retentionNote,
  trailingText,
  type Selection,
} from "./model";
import { archiveMany } from "./actions";

const NOW = 1_800_000_000;
const folder = (id: string, fields: Partial<Folder> = {}): Folder => ({ id, name: id, kind: "project", ...fields });
const thread = (id: string, projectId: string, fields: Partial<Thread> = {}): Thread => ({
  id,
  projectId,
  title: id,
  lastAt: NOW - 100,
  ...fields,
});

describe("sections of the chat list", () => {
  const folders = [
    folder("desk", { kind: "chat" }),
    folder("work", { name: "官网改版", lastAt: NOW - 50 }),
    folder("home", { name: "装修", pinned: true, pinOrder: 1 }),
    folder("trip", { kind: "chat", name: "去杭州", pinned: true, pinOrder: 2 }),
    folder("lunch", { kind: "chat", name: "午饭", lastAt: NOW - 10 }),
    folder("org", { kind: "chat", name: "组织的", orgId: "o1" }),
  ];
  const threads = [
    thread("d0", "desk", { primary: true }),
    thread("w0", "work", { primary: true }),
    thread("w1", "work", { title: "首页", pinned: true, pinOrder: 0 }),
    thread("w2", "work", { title: "群里", channel: { kind: "wechat", name: "微信群" } }),
    thread("t0", "trip", { primary: true, needs: 2 }),
    thread("l0", "lunch", { primary: true, lastAt: NOW - 10 }),
    thread("o0", "org", { primary: true }),
  ];
  const s = buildSections(folders, threads, "desk");
  const keys = (rows: { key: string }[]) => rows.map((r) => r.key);

  it("puts a pinned folder thread under 置顶 with its folder's name, by pin order", () => {
    expect(keys(s.pinned)).toEqual(["w1", "trip"]);
    expect(s.pinned.map((r) => r.folderName)).toEqual(["官网改版", null]);
    expect(trailingText(s.pinned[0], NOW).text).toBe("官网改版");
    const inside = s.folders.find((f) => f.folder.id === "work")!.threads.find((r) => r.key === "w1")!;
    expect(inside.folderName).toBeNull();
  });

  it("leaves out organisation items, the desk chat and channels outside their folder", () => {
    const all = [...s.pinned, ...s.loose, ...s.folders.flatMap((f) => f.threads)].map((r) => r.ref.projectId);
    expect(all).not.toContain("org");
    expect(all).not.toContain("desk");
    expect(keys(s.loose)).toEqual(["lunch"]);
  });

  it("lists pinned folders first, then by last activity; the primary thread first with the folder's name", () => {
    expect(s.folders.map((f) => f.folder.id)).toEqual(["home", "work"]);
    const work = s.folders[1].threads;
    expect(work.map((r) => [r.key, r.title])).toEqual([
      ["w0", "官网改版"],
      ["w1", "首页"],
      ["w2", "群里"],
    ]);
  });

  it("knows which rows wait for the user and which can be selected", () => {
    expect(keys(s.waiting)).toEqual(["trip"]);
    expect(trailingText(s.waiting[0], NOW)).toEqual({ text: "2", title: "等你 2" });
    expect([...s.pinned, ...s.loose].filter((r) => r.selectable).map((r) => r.key)).toEqual(["trip", "lunch"]);
  });

  it("gives every pinned id, folders among chats, in the server's order", () => {
    expect(s.pinnedIds).toEqual(["w1", "home", "trip"]);
  });
});

describe("the open chat's menu target", () => {
  it.each([
    [
      "a chat of its own",
      folder("c", { kind: "chat", name: "午饭", pinned: true }),
      null,
      { thread: null, folder: null, pinned: true, title: "午饭" },
    ],
    [
      "a folder's own chat",
      folder("f", { name: "装修" }),
      thread("f0", "f", { primary: true }),
      { thread: "f0", folder: "f", primary: true, title: "装修" },
    ],
    [
      "a thread of a folder",
      folder("f", { name: "装修" }),
      thread("f1", "f", { title: "厨房", pinned: true }),
      { thread: "f1", folder: "f", primary: false, pinned: true },
    ],
  ])("%s", (_, f, t, want) => expect(chatRefOf(f, t)).toMatchObject(want));
});

describe("trailing time and retention", () => {
  const row = (expiresAt: number | null) =>
    buildSections([folder("c", { kind: "chat" })], [thread("c0", "c", { primary: true, expiresAt })], null).loose[0];
  it.each([
    ["5 days left shows the time", NOW + 5 * 86_400, null],
    ["2 days left", NOW + 2 * 86_400, "2 天后清掉"],
    ["a few hours left counts as 1 day", NOW + 3600, "1 天后清掉"],
    ["past its time", NOW - 10, "今天清掉"],
    ["no retention", null, null],
  ])("%s", (_, expiresAt, note) => {
    expect(retentionNote(expiresAt, NOW)).toBe(note);
    if (note) expect(trailingText(row(expiresAt), NOW).text).toBe(note);
    else expect(trailingText(row(expiresAt), NOW).text).not.toMatch(/清掉/);
  });
});

describe("selection clicks", () => {
  const order = ["a", "b", "c", "d"];
  const none: Selection = { ids: [], anchor: null };
  it.each<[string, Selection, string, { ctrl: boolean; shift: boolean }, Selection]>([
    ["Shift with no anchor selects only the row", none, "c", { ctrl: false, shift: true }, { ids: ["c"], anchor: "c" }],
    [
      "Ctrl adds a row",
      { ids: ["a"], anchor: "a" },
      "c",
      { ctrl: true, shift: false },
      { ids: ["a", "c"], anchor: "c" },
    ],
    [
      "Ctrl takes a row away",
      { ids: ["a", "c"], anchor: "c" },
      "a",
      { ctrl: true, shift: false },
      { ids: ["c"], anchor: "a" },
    ],
    [
      "Shift selects the range",
      { ids: ["b"], anchor: "b" },
      "d",
      { ctrl: false, shift: true },
      { ids: ["b", "c", "d"], anchor: "b" },
    ],
    [
      "Shift upwards",
      { ids: ["c"], anchor: "c" },
      "a",
      { ctrl: false, shift: true },
      { ids: ["a", "b", "c"], anchor: "c" },
    ],
    [
      "Ctrl+Shift adds the range",
      { ids: ["a"], anchor: "c" },
      "d",
      { ctrl: true, shift: true },
      { ids: ["a", "c", "d"], anchor: "c" },
    ],
  ])("%s", (_, current, key, mods, want) => expect(clickSelection(order, current, key, mods)).toEqual(want));
});

describe("pinned order", () => {
  it("sends every pinned id, folders kept in place, after a visible row moved", () => {
    // Folder f2 sits between the visible chats; moving c3 onto c1 keeps f2's slot.
    const all = ["c1", "f2", "c3", "c4"];
    const visible = movedPin(["c1", "c3", "c4"], "c3", "c1");
    expect(visible).toEqual(["c3", "c1", "c4"]);
    expect(reorderedPins(all, visible)).toEqual(["c3", "f2", "c1", "c4"]);
    expect(reorderedPins(all, movedPin(["c1", "c3", "c4"], "c1", "c4"))).toEqual(["c3", "f2", "c4", "c1"]);
  });
  it("leaves the order as it was for a drop on itself or an unknown row", () => {
    expect(movedPin(["a", "b"], "a", "a")).toEqual(["a", "b"]);
    expect(movedPin(["a", "b"], "x", "a")).toEqual(["a", "b"]);
  });
});

describe("archiving a selection", () => {
  it("stops at the first failure and says how many were archived", async () => {
    const seen: string[] = [];
    const fail = new Error("断了");
    const { done, error } = await archiveMany(["a", "b", "c"], async (id) => {
      seen.push(id);
      if (id === "b") throw fail;
    });
    expect([done, error, seen]).toEqual([["a"], fail, ["a", "b"]]);
  });
});

describe("export file names", () => {
  it.each([
    ["周报 1/2: 草稿?", "周报 1_2_ 草稿_.md"],
    ['a\\b*c"d<e>f|g', "a_b_c_d_e_f_g.md"],
    ["tab\there\nnew", "tab_here_new.md"],
    ["...hidden", "hidden.md"],
    ["", "对话.md"],
    ["x".repeat(200), `${"x".repeat(117)}.md`],
    ["长".repeat(130), `${"长".repeat(117)}.md`],
  ])("%j → %j", (title, want) => {
    const name = exportFileName(title);
    expect(name).toBe(want);
    expect(Array.from(name).length).toBeLessThanOrEqual(120);
  });
});
