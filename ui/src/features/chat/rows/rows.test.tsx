// Message rows by kind, the own bubble's quote and labels, copying and quoting
// a row, and the live activity texts of a running turn.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { ZWSP } from "../../../widgets/reply";
import { navigation } from "../../../nav";
import type { Message } from "../view";
import { MessageRow, type RowProps } from "./MessageRow";
import { HelperList, StatusLine } from "./Steps";
import { helpersHead, statusLabel, viaLabel } from "./labels";
import { menuFor } from "./RowMenu";

let written: string[];
let quoted: string[];

function mount(m: Partial<Message>, extra: Partial<RowProps> = {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <MessageRow
        m={{ seq: 7, author: "tovix", text: "", at: 1_700_000_000, ...m }}
        chat="c1"
        live={false}
        proactive={false}
        written={null}
        onQuote={(t) => quoted.push(t)}
        {...extra}
      />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  written = [];
  quoted = [];
  vi.stubGlobal("fetch", () => Promise.reject(new TypeError("offline")));
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: { writeText: (t: string) => (written.push(t), Promise.resolve()) },
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("rows by kind", () => {
  it.each<[string, Partial<Message>, string]>([
    ["an empty topic", { kind: "topic", text: "  " }, "换了个话题"],
    ["a named topic", { kind: "topic", text: "聊聊旅行" }, "聊聊旅行"],
    ["a compaction", { kind: "compacted", text: "前面的对话整理好了" }, "前面的对话整理好了"],
  ])("%s is a divider", (_name, m, text) => {
    mount(m);
    expect(screen.getByRole("separator").textContent).toBe(text);
  });

  it.each<[string, Partial<Message>]>([
    ["ui_action", { kind: "ui_action", text: "点了「确定」" }],
    ["ui_ask", { kind: "ui_ask", text: "点了「确定」" }],
    ["decision", { kind: "decision", text: "点了「确定」" }],
  ])("a %s row is a caption with no actions", (kind, m) => {
    const { container } = mount(m);
    expect(container.querySelector(`.row-caption.kind-${kind}`)?.textContent).toBe("点了「确定」");
    expect(screen.queryByRole("button", { name: /复制/ })).toBeNull();
  });

  it("a project row opens its chat; a dispatch strip opens where the work came from", () => {
    mount({ kind: "project", text: "新开了「装修」", projectId: "p9" });
    fireEvent.click(screen.getByRole("button", { name: /新开了「装修」/ }));
    expect(navigation.getState().projectId).toBe("p9");
    cleanup();
    mount({ kind: "dispatch", text: "把报价单整理好", from: { projectId: "p2", chatId: "t5", title: "报价" } });
    const strip = screen.getByRole("button", { name: "Tovix 派的活 · 从「报价」" });
    expect(strip.getAttribute("title")).toBe("回「报价」");
    fireEvent.click(strip);
    expect([navigation.getState().projectId, navigation.getState().chatId]).toEqual(["p2", "t5"]);
    expect(screen.getByText("把报价单整理好")).toBeTruthy();
  });

  it("a failed turn shows its steps and the text as a caption, without copy", () => {
    const { container } = mount({ kind: "failed", text: "没做成", events: [{ text: "打开网页", at: 1 }] });
    expect(screen.getByRole("button", { name: "思考了 1 步" }).getAttribute("aria-expanded")).toBe("false");
    expect(container.querySelector(".row-caption")?.textContent).toBe("没做成");
    expect(screen.queryByRole("button", { name: /复制/ })).toBeNull();
  });

  it("an assistant reply goes through the renderer, with its label, steps and chips", () => {
    const picked: string[] = [];
    const { container } = mount(
      {
        kind: "digest",
        text: "**今天**做了三件事",
        events: [
          { text: "读日程", at: 1 },
          { text: "写小结", at: 2 },
        ],
      },
      { chips: ["好", "再说"], onChip: (t) => picked.push(t) },
    );
    expect(screen.getByText("今日回顾")).toBeTruthy();
    expect(container.querySelector(".msg-text strong")?.textContent).toContain("今天");
    const toggle = screen.getByRole("button", { name: "思考了 2 步" });
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByText("写小结")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "再说" }));
    expect(picked).toEqual(["再说"]);
    expect(container.querySelector(".row-chip.first")?.textContent).toBe("好");
  });
});

describe("own bubble", () => {
  it("shows a leading quote above the rest; a quote with no rest is shown whole", () => {
    const { container } = mount({ author: "you", text: "> 明天开会\n> 下午三点\n\n改到四点吧" });
    expect(container.querySelector(".msg-quote")?.textContent).toBe("明天开会\n下午三点");
    expect(container.querySelector(".msg.you .msg-text")?.textContent).toBe("改到四点吧");
    cleanup();
    const whole = mount({ author: "you", text: "> 只有引用\n\n  " }).container;
    expect(whole.querySelector(".msg-quote")).toBeNull();
    expect(whole.querySelector(".msg.you .msg-text")?.textContent).toBe("> 只有引用\n\n  ");
  });

  it.each<[string, Partial<Message>, string]>([
    ["a known channel", { via: "wechat" }, "来自微信"],
    ["a call", { via: "call" }, "打电话时说的"],
    ["a channel this page does not know", { via: "line" }, "line"],
    ["a group", { via: "feishu_group", viaGroup: "装修群" }, "飞书群 · 装修群"],
    ["a question asked elsewhere", { askedIn: "邮件" }, "在邮件里问的"],
    ["a merged sentence", { merged: true }, "并进这一轮"],
  ])("labels %s", (_name, m, label) => {
    const { container } = mount({ author: "you", text: "你好", ...m });
    expect(container.querySelector(".row-labels")?.textContent).toBe(label);
  });

  it("names the organisation's bot in the channel's tooltip, and dims a pending message", () => {
    const { container } = mount({ author: "you", text: "你好", via: "wecom_group", viaOrg: "星河", pending: true });
    expect(screen.getByText("企业微信群").getAttribute("title")).toBe("星河 的群机器人");
    expect(container.querySelector(".msg.you.pending")).toBeTruthy();
    expect(viaLabel(undefined)).toBeNull();
  });
});

describe("copy and quote", () => {
  const reply = [
    `先看${ZWSP}表`,
    "```ui",
    'fallback: "贷款计算器"',
    "root = LoanCalculator()",
    "```",
    "〔文件：报告/月报.pdf〕",
  ].join("\n");

  it("copies the plain form of a reply and says so for 2.5 seconds", async () => {
    vi.useFakeTimers();
    mount({ text: reply });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "复制" })));
    expect(written).toEqual(["先看表\n贷款计算器\n月报.pdf"]);
    expect(screen.getByRole("button", { name: "已复制" })).toBeTruthy();
    act(() => vi.advanceTimersByTime(2500));
    expect(screen.getByRole("button", { name: "复制" })).toBeTruthy();
  });

  it("quotes the selection inside the message, else the whole plain text", () => {
    const { container } = mount({ author: "you", text: "第一段话\n第二段话" });
    fireEvent.click(screen.getByRole("button", { name: "引用" }));
    const text = container.querySelector(".msg.you .msg-text")!.firstChild!;
    const range = document.createRange();
    range.setStart(text, 0);
    range.setEnd(text, 4);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    fireEvent.click(screen.getByRole("button", { name: "引用" }));
    expect(quoted).toEqual(["第一段话\n第二段话", "第一段话"]);
    expect(window.getSelection()!.isCollapsed).toBe(true);
  });

  it("a selection outside the message quotes the whole message", () => {
    const outside = document.body.appendChild(document.createElement("p"));
    outside.textContent = "别处的字";
    mount({ author: "you", text: "这一条" });
    const range = document.createRange();
    range.selectNodeContents(outside);
    window.getSelection()!.addRange(range);
    fireEvent.click(screen.getByRole("button", { name: "引用" }));
    expect(quoted).toEqual(["这一条"]);
    outside.remove();
  });
});

describe("live activity", () => {
  it.each<[string, Parameters<typeof statusLabel>[0], string, string]>([
    ["compacting", { phase: "compacting", live: "半句", steps: 0 }, "正在整理前面的对话", "正在整理前面的对话"],
    ["retrying", { phase: "retrying", steps: 2 }, "模型有点忙，正在重试 · 2 步", "模型有点忙，正在重试，已经做了 2 步"],
    ["writing", { live: "明天", steps: 1 }, "正在回复 · 1 步", "正在回复，已经做了 1 步"],
    ["thinking", { live: "", steps: 3 }, "正在思考 · 3 步", "正在思考，已经做了 3 步"],
    ["thinking without steps", { steps: 0 }, "正在思考", "正在思考"],
  ])("the status line while %s", (_name, a, text, aria) => {
    expect(statusLabel(a)).toEqual({ text, aria });
  });

  it("the status line shows the last step closed and every step opened", () => {
    render(
      <StatusLine
        steps={[
          { text: "搜机票", at: 1 },
          { text: "比价格", at: 2 },
        ]}
        doing="在看"
      />,
    );
    const line = screen.getByRole("status", { name: "正在思考，已经做了 2 步" });
    expect(screen.getByText("比价格")).toBeTruthy();
    expect(screen.queryByText("搜机票")).toBeNull();
    fireEvent.click(line);
    expect(screen.getByText("搜机票")).toBeTruthy();
    expect(document.querySelector(".row-step.last")?.textContent).toContain("比价格");
    cleanup();
    render(<StatusLine steps={[]} doing="在看日程" />);
    expect(screen.getByText("在看日程")).toBeTruthy();
  });

  it.each<[string, object[], string, string]>([
    [
      "all done",
      [
        { status: "done", seconds: 30 },
        { status: "boom", seconds: 45 },
      ],
      "开了 2 个帮手，都做完了",
      "1 分 15 秒",
    ],
    [
      "one running",
      [
        { status: "running", seconds: 0.1 },
        { status: "done", seconds: 0.2 },
      ],
      "开了 2 个帮手，1 个在跑",
      "",
    ],
    ["an hour", [{ status: "done", seconds: 3600 }], "开了 1 个帮手，都做完了", "1 小时"],
  ])("the sub-task head when %s", (_name, list, text, total) => {
    const head = helpersHead(list);
    expect([head.text, head.total]).toEqual([text, total]);
  });

  it("sub-task rows show while one runs, and only when opened after", () => {
    const running = [
      { id: "a", goal: "查航班", status: "running", doing: "打开网站", seconds: 12 },
      { id: "b", goal: "订酒店", status: "failed", seconds: 3 },
    ];
    const { rerender } = render(<HelperList helpers={running} />);
    expect(screen.getByText("打开网站")).toBeTruthy();
    expect(screen.getByLabelText("没做成")).toBeTruthy();
    rerender(<HelperList helpers={running.map((h) => ({ ...h, status: "done", doing: undefined }))} />);
    expect(screen.queryByText("查航班")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /都做完了/ }));
    expect(screen.getByText("查航班")).toBeTruthy();
    expect(screen.getByText("12 秒")).toBeTruthy();
  });
});

describe("context menu", () => {
  function page(html: string) {
    const root = document.body.appendChild(document.createElement("div"));
    root.innerHTML = html;
    return root;
  }
  const select = (node: Node) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
  };
  afterEach(() => {
    window.getSelection()!.removeAllRanges();
    document.body.innerHTML = "";
  });

  it.each<[string, string, string, ReturnType<typeof menuFor>]>([
    [
      "a paragraph",
      `<div class="msg"><div class="msg-text"><p>第一段</p><p id="t"> 第二${ZWSP}段 </p></div></div>`,
      "#t",
      { whole: true, text: "第二段" },
    ],
    [
      "a table cell",
      `<div class="msg"><table><tr><td id="t"><b>格子</b></td></tr></table></div>`,
      "#t b",
      { whole: true, text: "格子" },
    ],
    [
      "a code block",
      `<div class="msg"><pre id="t"><code>let a = 1;</code></pre></div>`,
      "#t code",
      { whole: true, text: "let a = 1;" },
    ],
    [
      "own bubble text",
      `<div class="msg you"><div class="msg-text" id="t">你好</div></div>`,
      "#t",
      { whole: true, text: "你好" },
    ],
    ["an empty paragraph", `<div class="msg"><p id="t"> ${ZWSP} </p></div>`, "#t", null],
    ["an input field", `<div class="msg"><p><input id="t" /></p></div>`, "#t", null],
    ["outside a message", `<p id="t">别处</p>`, "#t", null],
  ])("on %s", (_name, html, target, found) => {
    expect(menuFor(page(html).querySelector(target)!)).toEqual(found);
  });

  it("a selection inside the message wins over the passage; one outside is ignored", () => {
    const root = page(`<div class="msg"><p id="a">甲乙丙</p><p id="b">丁</p></div><p id="c">外面</p>`);
    select(root.querySelector("#a")!.firstChild!);
    expect(menuFor(root.querySelector("#b")!)).toEqual({ whole: false, text: "甲乙丙" });
    select(root.querySelector("#c")!);
    expect(menuFor(root.querySelector("#b")!)).toEqual({ whole: true, text: "丁" });
  });
});
