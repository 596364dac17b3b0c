import { describe, expect, it, vi } from "vitest";
import { MailBoard, readList, shownList } from "./board";
import { createMailSource, MailError, type MailRequest } from "./source";
import { forwardDraft, inlineImages, listRequest, listTime, oauthCallback, replyDraft } from "./texts";
import { sentText } from "./MailComposer";
import type { MailMessage } from "./types";

const at = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000;

describe("list times", () => {
  const now = new Date(2026, 10, 24, 15, 30); // a Tuesday
  it.each([
    ["today", at(2026, 11, 24, 0, 5), "00:05"],
    ["yesterday", at(2026, 11, 23, 8, 5), "昨天 08:05"],
    ["yesterday just before midnight", at(2026, 11, 23, 23, 59), "昨天 23:59"],
    ["two days ago", at(2026, 11, 22, 9, 0), "周日 09:00"],
    ["six days ago", at(2026, 11, 18, 21, 7), "周三 21:07"],
    ["seven days ago", at(2026, 11, 17, 10, 0), "11月17日"],
    ["earlier this year", at(2026, 1, 3, 10, 0), "1月3日"],
    ["another year", at(2025, 12, 31, 23, 0), "2025年12月31日"],
  ])("%s", (_, t, text) => {
    expect(listTime(t, now)).toBe(text);
  });
});

describe("the Outlook callback", () => {
  it.each([
    ["tovix://mail-oauth?code=abc&state=s1", { code: "abc", state: "s1" }],
    ["tovix://mail-oauth/?code=abc", { code: "abc" }],
    ["http://localhost/mail-oauth?code=abc", { code: "abc" }],
    ["https://localhost:1420/mail-oauth?code=abc", { code: "abc" }],
  ])("takes %s", (address, query) => {
    expect(oauthCallback(address)).toEqual(query);
  });
  it.each([
    "https://evil/mail-oauth?code=abc",
    "tovix://other?code=abc",
    "tovix://mail-oauth.evil?code=abc",
    "tovix://mail-oauth/x?code=abc",
    "http://localhost/mail-oauth/x?code=abc",
    "http://localhost/mail-oauthx?code=abc",
    "http://localhost.evil/mail-oauth?code=abc",
    "http://evil.localhost.example/mail-oauth?code=abc",
    "ftp://localhost/mail-oauth?code=abc",
    "javascript:alert(1)//mail-oauth",
    "mail-oauth?code=abc",
  ])("refuses %s", (address) => {
    expect(oauthCallback(address)).toBeNull();
  });
});

// A program side that answers status with the owner in `owner` and records every request.
function program(owner: { now: string | null }, answers: Record<string, unknown> = {}) {
  const sent: MailRequest[] = [];
  const transport = vi.fn(async (r: MailRequest) => {
    sent.push(r);
    if (r.cmd === "status") return { ok: true, owner: owner.now, accounts: [], progress: null };
    const a = answers[r.cmd];
    if (a instanceof Error || typeof a === "string") throw a;
    if (typeof a === "function") return (a as (r: MailRequest) => unknown)(r);
    return a ?? { ok: true };
  });
  return { sent, transport };
}

describe("mail source", () => {
  it("answers outside the program that mail opens in the app", async () => {
    const source = createMailSource();
    await expect(source.status()).rejects.toMatchObject({ code: "unavailable", message: "请在 Tovix App 里打开邮箱" });
  });

  it.each([
    ["a bare failure", "reply", { ok: false }, "internal", "本地邮件操作失败"],
    ["a failure with code and text", "reply", { ok: false, code: "stale", error: "信变了" }, "stale", "信变了"],
    ["a rejected command", "reject", "只有主窗口能用邮箱", "internal", "只有主窗口能用邮箱"],
    ["a rejection with a failure object", "reject", { ok: false, code: "store", error: "存不下" }, "store", "存不下"],
  ])("turns %s into an error with its code", async (_, how, answer, code, text) => {
    const source = createMailSource(async (r) => {
      if (r.cmd === "status") return { ok: true, owner: "o1" };
      if (how === "reject") throw answer;
      return answer;
    });
    await source.status();
    const error = await source.call("list").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(MailError);
    expect(error).toMatchObject({ code, message: text });
  });

  it("says the local mailbox cannot be read when status fails", async () => {
    const source = createMailSource(async () => ({ ok: false, code: "store", error: "数据库坏了" }));
    await expect(source.status()).rejects.toMatchObject({ message: "读不到本地邮箱" });
  });

  it("sends nothing before an owner is known, and names the owner on everything but status", async () => {
    const owner = { now: null as string | null };
    const p = program(owner);
    const source = createMailSource(p.transport);
    await expect(source.call("list")).rejects.toMatchObject({ code: "session" });
    expect(p.sent).toEqual([]);
    await source.status();
    await expect(source.call("folders")).rejects.toBeInstanceOf(MailError);
    owner.now = "o1";
    await source.status();
    await source.call("mark", { ids: [3], star: true, expectedOwner: "forged" });
    expect(p.sent.map((r) => [r.cmd, r.expectedOwner])).toEqual([
      ["status", undefined],
      ["status", undefined],
      ["mark", "o1"],
    ]);
    expect(p.sent[2]).toMatchObject({ ids: [3], star: true });
  });

  it("fails the next assist when the owner changed, posting nothing, and tells the page once", async () => {
    const owner = { now: "o1" as string | null };
    const p = program(owner);
    const post = vi.fn(async () => ({ draft: "好的", changed: [], reply: "写好了" }));
    const source = createMailSource(p.transport, post);
    const changes: (string | null)[] = [];
    source.onOwnerChange((o) => changes.push(o));
    await source.status();
    await expect(source.assist({ say: "a" })).resolves.toMatchObject({ reply: "写好了" });
    owner.now = "o2";
    await expect(source.assist({ say: "b" })).rejects.toMatchObject({
      code: "session",
      message: "登录已改变，请重新打开邮箱",
    });
    owner.now = null;
    await source.status();
    await expect(source.assist({ say: "c" })).rejects.toMatchObject({ code: "session" });
    expect(post).toHaveBeenCalledTimes(1);
    expect(changes).toEqual(["o2", null]);
  });

  it("asks for a fresh status when the program refuses a request for another owner", async () => {
    const owner = { now: "o1" as string | null };
    const p = program(owner, { list: { ok: false, code: "session", error: "登录已改变，请重新打开邮箱" } });
    const source = createMailSource(p.transport);
    const changes: (string | null)[] = [];
    source.onOwnerChange((o) => changes.push(o));
    await source.status();
    owner.now = "o2";
    await expect(source.call("list")).rejects.toMatchObject({ code: "session" });
    await vi.waitFor(() => expect(changes).toEqual(["o2"]));
    expect(source.owner()).toBe("o2");
  });

  it("fails an assist whose status check fails", async () => {
    let fail = false;
    const post = vi.fn(async () => ({}));
    const source = createMailSource(async () => (fail ? { ok: false } : { ok: true, owner: "o1" }), post);
    await source.status();
    fail = true;
    await expect(source.assist({})).rejects.toMatchObject({ code: "session" });
    expect(post).not.toHaveBeenCalled();
  });
});

const message = (id: number, more: Partial<MailMessage> = {}): MailMessage => ({
  id,
  account: "a1",
  role: "inbox",
  from: `Sender ${id} <s${id}@example.com>`,
  fromAddr: `s${id}@example.com`,
  to: "me@example.com",
  subject: `Subject ${id}`,
  snippet: "",
  at: 1_700_000_000 - id,
  seen: false,
  star: false,
  color: 0,
  ...more,
});

async function boardWith(answers: Record<string, unknown>) {
  const owner = { now: "o1" as string | null };
  const p = program(owner, answers);
  const source = createMailSource(p.transport);
  await source.status();
  const hooks = { failed: vi.fn(), marked: vi.fn(), moved: vi.fn() };
  return { board: new MailBoard(source, hooks), hooks, source, owner, sent: p.sent };
}

describe("marks and moves shown at once", () => {
  const list = [message(1), message(2), message(3)];

  it.each([
    ["the last message", 3, 2],
    ["a middle message", 2, 3],
    ["the only message", 1, null],
  ])("moving %s opens its neighbour", async (_, id, next) => {
    const items = id === 1 ? [list[0]] : list;
    const { board, hooks } = await boardWith({ move: { ok: true } });
    board.set({ selected: id });
    await board.move(
      items.find((m) => m.id === id)!,
      "archive",
      items,
    );
    expect(board.snapshot().selected).toBe(next);
    expect(shownList(items, board.snapshot().edits).map((m) => m.id)).not.toContain(id);
    expect(hooks.moved).toHaveBeenCalled();
  });

  it("shows a message again when its move fails, and a stale failure asks for a refresh", async () => {
    const { board, hooks, sent } = await boardWith({ move: { ok: false, code: "stale", error: "这封信已经变了" } });
    board.set({ selected: 2 });
    const moving = board.move(list[1], "trash", list);
    expect(shownList(list, board.snapshot().edits).map((m) => m.id)).toEqual([1, 3]);
    await moving;
    expect(shownList(list, board.snapshot().edits).map((m) => m.id)).toEqual([1, 2, 3]);
    expect(hooks.failed).toHaveBeenCalledWith("这封信已经变了");
    await vi.waitFor(() => expect(sent.map((r) => r.cmd)).toContain("refresh"));
  });

  it("reverts a failed mark and keeps an earlier pending one", async () => {
    let release: (v: unknown) => void = () => {};
    const answers: Record<string, unknown> = {
      mark: (r: MailRequest) =>
        r.star ? new Promise((resolve) => (release = resolve)) : { ok: false, code: "server", error: "" },
    };
    const { board, hooks } = await boardWith(answers);
    const starring = board.mark(list[0], { star: true });
    expect(shownList(list, board.snapshot().edits)[0]).toMatchObject({ star: true });
    await board.mark(list[0], { color: 3 });
    expect(shownList(list, board.snapshot().edits)[0]).toMatchObject({ star: true, color: 0 });
    expect(hooks.failed).toHaveBeenCalledWith("本地邮件操作失败");
    release({ ok: true, items: [{ ...list[0], star: true }] });
    await starring;
    expect(hooks.marked).toHaveBeenCalledWith([{ ...list[0], star: true }]);
    expect(board.snapshot().edits).toEqual({});
  });

  it("forgets the selection, draft, view and edits when the owner changes", async () => {
    const { board, source, owner } = await boardWith({ move: { ok: true } });
    await board.move(list[0], "archive", list);
    board.set({
      view: { kind: "folder", account: "a1", role: "sent" },
      selected: 2,
      draft: replyDraft(list[1]),
      q: "发票",
    });
    owner.now = "o2";
    await source.status();
    expect(board.snapshot()).toMatchObject({ view: { kind: "all" }, selected: null, draft: null, q: "", edits: {} });
  });
});

describe("reading lists", () => {
  it("reads pages of 100 until it has enough or the store has no more", async () => {
    const all = Array.from({ length: 250 }, (_, i) => message(i + 1));
    const page = (r: MailRequest) => {
      const offset = Number(r.offset);
      return { ok: true, items: all.slice(offset, offset + Number(r.limit)), more: offset + Number(r.limit) < 250 };
    };
    const { source, sent } = await boardWith({ list: page });
    const first = await readList(source, "list", { folder: "inbox" }, 100);
    expect([first.items.length, first.more]).toEqual([100, true]);
    const everything = await readList(source, "list", { folder: "inbox" }, 400);
    expect([everything.items.length, everything.more]).toEqual([250, false]);
    expect(sent.filter((r) => r.cmd === "list").map((r) => [r.offset, r.limit, r.folder])).toEqual([
      [0, 100, "inbox"],
      [0, 100, "inbox"],
      [100, 100, "inbox"],
      [200, 100, "inbox"],
    ]);
  });

  it.each([
    [{ kind: "all" }, "all", "", { folder: "inbox" }],
    [{ kind: "all" }, "all", " 发票 ", { q: "发票" }],
    [{ kind: "flagged" }, "unseen", "", { color: 0, unseen: true }],
    [{ kind: "starred" }, "all", "", { starred: true }],
    [{ kind: "folder", account: "a1", role: "junk" }, "starred", "", { account: "a1", folder: "junk", starred: true }],
  ] as const)("asks the store for view %j filtered %s searching %j", (view, filter, q, request) => {
    expect(listRequest(view, filter, q)).toEqual(request);
  });
});

describe("drafts and bodies", () => {
  it("quotes the forwarded message under its header", () => {
    const m = message(7, {
      from: "王 <w@example.com>",
      subject: "周报",
      to: "me@example.com",
      at: at(2026, 3, 4, 9, 5),
    });
    const d = forwardDraft(m, "正文");
    expect(d.subject).toBe("Fwd: 周报");
    expect(d.replyTo).toBeNull();
    const lines = d.body.split("\n");
    expect(lines.slice(0, 4)).toEqual(["", "", "---------- 转发的邮件 ----------", "发件人：王 <w@example.com>"]);
    expect(lines[4]).toMatch(/^时间：2026\D+3\D+4/);
    expect(lines.slice(5)).toEqual(["主题：周报", "收件人：me@example.com", "", "正文"]);
    expect(replyDraft(m)).toMatchObject({ account: "a1", replyTo: 7, to: "s7@example.com", subject: "Re: 周报" });
  });

  it("warns not to send again when the copy did not reach the Sent folder", () => {
    expect(sentText({ kind: "reply" }, true)).toBe("回信已发送");
    expect(sentText({ kind: "new" }, false)).toBe("邮件已发送，但没能保存到已发送文件夹，请勿重发。");
  });

  it("keeps only the data: images a body shows, never remote or vector ones", () => {
    const png = "data:image/png;base64,iVBORw0KGgo=";
    const webp = "data:image/webp;base64,UklGRg==";
    const html = `<p><img src="${png}"><img alt=x src='${webp}'><img src="${png}">
      <img src="https://tracker.example/p.gif"><img src="cid:logo"><img src="data:image/svg+xml;base64,PHN2Zz4=">
      <a href="data:image/gif;base64,R0lGOD=">link</a></p>`;
    expect(inlineImages(html)).toEqual([png, webp]);
    expect(inlineImages(undefined)).toEqual([]);
  });
});
