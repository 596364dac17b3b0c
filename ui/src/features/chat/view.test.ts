import { describe, expect, it } from "vitest";
import { editableSeq, folderPlaceholder, jumpsOf, offersOlder, proactiveSeqs, shownList, type Message } from "./view";

const you = (seq: number, over: Partial<Message> = {}): Message => ({ seq, author: "you", text: `你 ${seq}`, ...over });
const bot = (seq: number, over: Partial<Message> = {}): Message => ({
  seq,
  author: "tovix",
  text: `它 ${seq}`,
  ...over,
});
const numbered = (n: number) => Array.from({ length: n }, (_, i) => (i % 2 ? bot(i + 1) : you(i + 1)));

describe("what may be edited", () => {
  it.each<[string, Message[], boolean, number | null]>([
    ["the last own plain message", [you(1), bot(2), you(3), bot(4)], false, 3],
    ["never while a turn runs", [you(1), bot(2)], true, null],
    ["not when the last own message came through a channel", [you(1), bot(2), you(3, { via: "wechat" })], false, null],
    ["not a pending one", [you(1), you(2, { pending: true })], false, null],
    ["not one of a kind", [you(1), you(2, { kind: "ui_action" })], false, null],
    ["not one that is not stored", [you(1), you(0)], false, null],
    ["nothing of the user's", [bot(1)], false, null],
  ])("%s", (_, list, busy, seq) => expect(editableSeq(list, busy)).toBe(seq));
});

describe("paging", () => {
  it.each([
    [49, false, false],
    [50, false, true],
    [50, true, false],
  ])("%i stored, exhausted %s: older pages offered %s", (n, exhausted, offered) =>
    expect(offersOlder(numbered(n), exhausted)).toBe(offered),
  );

  it("keeps messages that fell out of the moving window before it, once", () => {
    const older = [you(1), bot(2), you(3)];
    expect(shownList(older, [you(3), bot(4)]).map((m) => m.seq)).toEqual([1, 2, 3, 4]);
  });
});

describe("messages that came on their own", () => {
  it.each<[string, Message[], number[]]>([
    ["an answer is no news", [you(1), bot(2)], []],
    ["a second message after an answer", [you(1), bot(2), bot(3)], [3]],
    ["the first message of a chat", [bot(1), you(2), bot(3)], [1]],
    ["skipped kinds do not count", [you(1), bot(2, { kind: "topic" }), bot(3)], []],
    ["a question block asks like the user", [bot(1), bot(2, { kind: "ui_ask" }), bot(3)], [1]],
  ])("%s", (_, list, seqs) => expect([...proactiveSeqs(list)]).toEqual(seqs));
});

describe("the rest", () => {
  it.each([
    ["季度报告", "在「季度报告」里说一句…"],
    ["一二三四五六七八九十一二", "在「一二三四五六七八九十一二」里说一句…"],
    ["一二三四五六七八九十一二三", "在「一二三四五六七八九十一…」里说一句…"],
  ])("placeholder for %s", (name, text) => expect(folderPlaceholder(name)).toBe(text));

  it("follows jumps made since shortly before the chat opened, in the project given or listed", () => {
    const steps = [
      { at: 80, data: { enter: true, chat: "old" } },
      { at: 95, data: { enter: true, chat: "c1", project: "p1" } },
      { at: 120, data: { enter: true, chat: "c2" } },
      { at: 130, data: { chat: "c3" } },
    ];
    expect(jumpsOf(steps, 100, [{ chatId: "c2", projectId: "p2" }])).toEqual([
      { key: "c1@95", project: "p1", chat: "c1" },
      { key: "c2@120", project: "p2", chat: "c2" },
    ]);
  });
});
