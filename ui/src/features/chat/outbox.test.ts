import { beforeEach, describe, expect, it } from "vitest";
import { ApiError } from "../../api";
import {
  applyReconcile,
  entriesOf,
  flushOutbox,
  hasWaiting,
  OUTBOX_KEY,
  queueSentence,
  readOutbox,
  readResent,
  reconcile,
  RESENT_KEY,
  typedAt,
  type OutboxEntry,
} from "./outbox";

beforeEach(() => localStorage.clear());

const entry = (over: Partial<OutboxEntry>): OutboxEntry => ({
  id: "1-aaaaaa",
  project: "p1",
  chat: null,
  text: "你好",
  at: 1000,
  owner: "test",
  after: 4,
  ...over,
});

// A flush whose sends answer from `answers` in turn (a status fails, none succeeds).
async function flush(owner: string | null, answers: (number | null)[]) {
  const posted: string[] = [];
  const refused: string[] = [];
  let stale = 0;
  await flushOutbox(owner, {
    send: async (e) => {
      posted.push(`${e.project}/${e.chat}: ${e.text}`);
      const status = answers.shift() ?? null;
      if (status !== null) throw new ApiError(status, `错误 ${status}`);
    },
    sent: () => stale++,
    refused: (e, m) => refused.push(`${e.text}: ${m}`),
  });
  return { posted, refused, stale };
}

describe("the outbox", () => {
  it("keeps entries in order with ids of milliseconds and six base-36 characters", () => {
    queueSentence({ project: "p1", chat: "t1", text: "一", owner: "test", after: 3 });
    queueSentence({ project: "p1", chat: "t1", text: "二", owner: "test", after: 3 });
    expect(readOutbox().map((e) => e.text)).toEqual(["一", "二"]);
    expect(readOutbox()[0].id).toMatch(/^\d{13}-[0-9a-z]{6}$/);
    expect(hasWaiting("test", "p1", "t1")).toBe(true);
    expect(hasWaiting("test", "p1", null)).toBe(false);
    expect(hasWaiting("other", "p1", "t1")).toBe(false);
  });

  it("an unreadable store is an empty list, and an emptied one leaves no key", () => {
    localStorage.setItem(OUTBOX_KEY, "{not json");
    expect(readOutbox()).toEqual([]);
    localStorage.setItem(OUTBOX_KEY, JSON.stringify({ not: "a list" }));
    expect(readOutbox()).toEqual([]);
    localStorage.setItem(OUTBOX_KEY, JSON.stringify([entry({})]));
    applyReconcile([], "p1", null, 10_000);
    expect(readOutbox()).toHaveLength(1);
  });

  it("sends each entry to its own folder and chat, oldest first, and drops other users' entries unsent", async () => {
    localStorage.setItem(
      OUTBOX_KEY,
      JSON.stringify([
        entry({ id: "1", text: "一", project: "p1", chat: "t1" }),
        entry({ id: "2", text: "别人的", owner: "other" }),
        entry({ id: "3", text: "二", project: "p2", chat: null }),
      ]),
    );
    const r = await flush("test", []);
    expect(r.posted).toEqual(["p1/t1: 一", "p2/null: 二"]);
    expect(r.stale).toBe(2);
    expect(readOutbox().map((e) => [e.text, typeof e.sent])).toEqual([
      ["一", "number"],
      ["二", "number"],
    ]);
  });

  it("stops at a network failure leaving the rest queued; a refusal marks the entry and goes on", async () => {
    const three = [entry({ id: "1", text: "一" }), entry({ id: "2", text: "二" }), entry({ id: "3", text: "三" })];
    localStorage.setItem(OUTBOX_KEY, JSON.stringify(three));
    const down = await flush("test", [503]);
    expect(down.posted).toEqual(["p1/null: 一"]);
    expect(readOutbox().every((e) => e.sent === undefined && e.failed === undefined)).toBe(true);

    const refused = await flush("test", [null, 500, null]);
    expect(refused.posted).toEqual(["p1/null: 一", "p1/null: 二", "p1/null: 三"]);
    expect(refused.refused).toEqual(["二: 错误 500"]);
    expect(readOutbox().map((e) => e.failed ?? "sent")).toEqual(["sent", "错误 500", "sent"]);
  });

  it("does nothing before the user is known", async () => {
    localStorage.setItem(OUTBOX_KEY, JSON.stringify([entry({}), entry({ id: "2", owner: "other" })]));
    expect((await flush(null, [])).posted).toEqual([]);
    expect(readOutbox()).toHaveLength(2);
  });

  it("shows only this user's entries of this chat", () => {
    const list = [entry({ id: "1" }), entry({ id: "2", owner: "other" }), entry({ id: "3", chat: "t1" })];
    expect(entriesOf(list, "test", "p1", null).map((e) => e.id)).toEqual(["1"]);
    expect(entriesOf(list, null, "p1", null)).toEqual([]);
  });
});

describe("reconciliation", () => {
  const msg = (seq: number, text: string, author = "you") => ({ seq, author, text, at: 2000 });

  it.each<[string, Partial<OutboxEntry>, ReturnType<typeof msg>[], number, boolean, boolean]>([
    ["shown after `after`: leaves, logged", { sent: 1990 }, [msg(5, " 你好 ")], 2000, false, true],
    ["the same text before `after` is an older sentence", { sent: 1990 }, [msg(4, "你好")], 2000, true, false],
    ["the assistant's text does not count", { sent: 1990 }, [msg(5, "你好", "tovix")], 2000, true, false],
    ["not shown within 120 s: stays", { sent: 1990 }, [], 2110, true, false],
    ["not shown after 120 s: leaves, not logged", { sent: 1990 }, [], 2111, false, false],
    ["not sent yet: stays whatever shows", {}, [msg(5, "你好")], 9999, true, false],
    ["another chat's messages are not looked at", { sent: 1990, chat: "t2" }, [msg(5, "你好")], 2000, true, false],
  ])("%s", (_, over, messages, now, stays, logged) => {
    const { keep, resent } = reconcile([entry(over)], messages, "p1", null, now);
    expect(keep.length === 1).toBe(stays);
    expect(resent.length === 1).toBe(logged);
  });

  it("one shown message settles one of two equal entries", () => {
    const two = [entry({ id: "1", sent: 1990 }), entry({ id: "2", sent: 1995 })];
    expect(reconcile(two, [msg(5, "你好")], "p1", null, 2000).keep.map((e) => e.id)).toEqual(["2"]);
  });

  it("labels a sentence delivered more than a minute after it was typed", () => {
    localStorage.setItem(
      OUTBOX_KEY,
      JSON.stringify([entry({ at: 1000, sent: 1990 }), entry({ id: "2", text: "快", at: 1980, sent: 1990 })]),
    );
    applyReconcile([msg(5, "你好"), msg(6, "快")], "p1", null, 2000);
    expect(readOutbox()).toEqual([]);
    const log = readResent();
    expect(log).toHaveLength(2);
    expect(typedAt({ seq: 5, author: "you", text: "你好", at: 2000 }, log, "p1", null)).toBe(1000);
    expect(typedAt({ seq: 6, author: "you", text: "快", at: 2000 }, log, "p1", null)).toBeNull();
    expect(typedAt({ seq: 7, author: "you", text: "你好", at: 2200 }, log, "p1", null)).toBeNull();
    expect(JSON.parse(localStorage.getItem(RESENT_KEY)!)).toHaveLength(2);
  });
});
