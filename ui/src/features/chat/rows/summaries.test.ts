// Summaries of a chat: the last exchange, short plain texts, where a reply
// went, and which right panel gives way.
import { describe, expect, it } from "vitest";
import type { Message } from "../view";
import { isShortPlain, lastExchange, panelGivesWay, replyChat, type Exchange } from "./summaries";

let seq = 0;
const msg = (m: Partial<Message>): Message => ({ seq: ++seq, author: "tovix", text: "", at: 100, ...m });
const you = (text: string, m: Partial<Message> = {}) => msg({ author: "you", text, ...m });
const said = (text: string, m: Partial<Message> = {}) => msg({ text, ...m });

describe("last exchange", () => {
  it.each<[string, () => Message[], Partial<Exchange> | null]>([
    ["an empty chat", () => [], null],
    [
      "no own message: the last text alone, asides left out",
      () => [said("早上好"), said("今日回顾", { kind: "digest" }), said("", { kind: "topic" })],
      { who: null, said: null, reply: "早上好", seq: null },
    ],
    [
      "an own message and its reply",
      () => [said("旧的"), you("帮我订票", { at: 200 }), said("订好了", { at: 210 })],
      { who: "你：", said: "帮我订票", reply: "订好了" },
    ],
    [
      "a channel message with its group",
      () => [you("报价呢", { via: "feishu_group", viaGroup: "装修群" }), said("在做")],
      { who: "〔飞书群 · 装修群〕", said: "报价呢", reply: "在做" },
    ],
    [
      "a channel this page does not know",
      () => [you("hi", { via: "line" }), said("你好")],
      { who: "〔line〕", said: "hi", reply: "你好" },
    ],
    [
      "work dispatched from another chat asks too",
      () => [you("早"), said("早"), said("整理报价单", { kind: "dispatch" }), said("整理好了")],
      { who: "你：", said: "整理报价单", reply: "整理好了" },
    ],
    [
      "the first plain reply before a failed one at the same time",
      () => [you("查天气", { at: 100 }), said("没查到", { kind: "failed", at: 110 }), said("晴", { at: 110 })],
      { who: "你：", said: "查天气", reply: "晴" },
    ],
    [
      "later replies: the first of the last time, without the question",
      () => [
        you("提醒我", { at: 100 }),
        said("好", { at: 110 }),
        said("该出门了", { at: 900 }),
        said("带伞", { at: 900 }),
      ],
      { who: null, said: null, reply: "该出门了" },
    ],
    [
      "a pending reply and asides are not replies",
      () => [you("在吗"), said("…", { pending: true }), said("", { kind: "decision" })],
      { who: "你：", said: "在吗", reply: "", seq: null },
    ],
  ])("%s", (_name, list, expected) => {
    const got = lastExchange(list());
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatchObject(expected);
  });

  it("points at the reply it quotes", () => {
    const list = [you("a", { at: 1 }), said("b", { at: 2 }), said("c", { at: 5 }), said("d", { at: 5 })];
    expect(lastExchange(list)?.seq).toBe(list[2].seq);
    const plain = [you("a"), said("b")];
    expect(lastExchange(plain)?.seq).toBe(plain[1].seq);
  });
});

describe("short plain text", () => {
  it.each<[string, string, boolean]>([
    ["a sentence", "  好的，明天见。 ", true],
    ["two lines", "好的\n明天见", true],
    ["sixty characters", "字".repeat(60), true],
    ["sixty-one characters", "字".repeat(61), false],
    ["empty", "   ", false],
    ["an empty line", "好的\n\n明天见", false],
    ["code", "看 ```ls```", false],
    ["a heading", "# 标题", false],
    ["a quote", "> 引用", false],
    ["a table", "| a | b |", false],
    ["a bullet", "- 一项", false],
    ["a starred bullet", "好\n* 一项", false],
    ["a numbered item", "1. 第一", false],
    ["a numbered item with a bracket", "2) 第二", false],
    ["a dash inside a word", "-5 度", true],
    ["a number with a decimal", "3.5 元", true],
  ])("%s", (_name, text, plain) => {
    expect(isShortPlain(text)).toBe(plain);
  });
});

describe("chat a reply went to", () => {
  const steps = (...s: { tool?: string; data?: Record<string, unknown> }[]) =>
    s.map((x) => ({ text: "", at: 1, ...x }));
  it("takes the last say_to step from the given message on", () => {
    const list = [
      said("a", { seq: 1, events: steps({ tool: "say_to", data: { chat: "old" } }) }),
      said("b", {
        seq: 2,
        events: steps({ tool: "say_to", data: { chat: "t1" } }, { tool: "search", data: { chat: "x" } }),
      }),
      said("c", { seq: 3, events: steps({ tool: "say_to", data: { chat: "t2" } }, { tool: "say_to" }) }),
    ];
    expect(replyChat(list, 2)).toBe("t2");
    expect(replyChat(list.slice(0, 2), 2)).toBe("t1");
    expect(replyChat(list, 4)).toBeNull();
  });
});

describe("right-panel priority", () => {
  it.each<[string | null, string, boolean]>([
    [null, "files", true],
    ["files", "term", true],
    ["files", "web", true],
    ["web", "files", false],
    ["web", "web", false],
    ["takeover", "web", false],
    ["web", "takeover", true],
    ["term", "takeover", true],
  ])("open %s, asked for %s: gives way %s", (open, wanted, gives) => {
    expect(panelGivesWay(open, wanted)).toBe(gives);
  });
});
