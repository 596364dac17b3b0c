// The reply renderer in the page: markers, links and images that cannot
// reach anything they should not, code, maths, copy text and blocks.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { ReplyText, type ReplyTextProps } from "./ReplyText";
import { copy_text, expand_markers } from "./markers";
import { ZWSP } from "./repair";

let fetched: string[];

function mount(props: ReplyTextProps) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <ReplyText {...props} />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  fetched = [];
  vi.stubGlobal("fetch", (url: unknown) => {
    fetched.push(String(url));
    return Promise.reject(new TypeError("offline"));
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("markers", () => {
  it.each<[string, string]>([
    ["〔文件：报告/月报.pdf〕", "[月报.pdf](tovix-file:%E6%8A%A5%E5%91%8A/%E6%9C%88%E6%8A%A5.pdf)"],
    ["〔图片：a b/c#d?.png〕", "![c#d?.png](a%20b/c%23d%3F.png)"],
    ["〔文件：x/[1]\\.txt〕", "[\\[1\\]\\\\.txt](tovix-file:x/%5B1%5D%5C.txt)"],
  ])("%s becomes its own paragraph", (text, markdown) => {
    expect(expand_markers(`前${text}后`)).toBe(`前\n\n${markdown}\n\n后`);
  });

  it.each([
    "〔文件：/etc/passwd〕",
    "〔文件：〕",
    "〔图片：https://x.cn/a.png〕",
    "〔文件：../secret〕",
    "〔文件：a/./b〕",
  ])("%s stays text", (text) => {
    expect(expand_markers(text)).toBe(text);
  });

  it("draws a file card named by the file, downloading from the folder's space", () => {
    mount({ text: "〔文件：报告/月报.pdf〕" });
    const card = screen.getByRole("link", { name: /月报\.pdf/ });
    expect(card.getAttribute("download")).toBe("月报.pdf");
    expect(card.getAttribute("href")).toBe("/api/space/files/%E6%8A%A5%E5%91%8A/%E6%9C%88%E6%8A%A5.pdf");
    expect(card.textContent).toContain("报告/月报.pdf");
  });
});

describe("links and images", () => {
  it.each<[string, string | null]>([
    ["[a](javascript:alert(1))", null],
    ["[a](data:text/html,x)", null],
    ["[a](/etc/passwd)", null],
    ["[a](vbscript:x)", null],
    ["[a](https://example.org/x)", "https://example.org/x"],
    ["[a](mailto:me@example.org)", "mailto:me@example.org"],
  ])("%s has href %s and a click never navigates", (text, href) => {
    const open = vi.fn();
    vi.stubGlobal("open", open);
    const { container } = mount({ text });
    const a = container.querySelector("a")!;
    expect(a.getAttribute("href")).toBe(href);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    a.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledTimes(href ? 1 : 0);
  });

  it.each<[string, string]>([
    ["![](http://x/a.png)", "[图片：未命名]"],
    ["![地图](https://x/a.png)", "[图片：地图]"],
    ["![](//x/a.png)", "[图片：未命名]"],
    ["![p](/etc/passwd)", "[图片：p]"],
    ["![d](data:image/png;base64,AAAA)", "[图片：d]"],
    ["![u](../up.png)", "[图片：u]"],
  ])("%s shows a placeholder and asks nothing of the network", (text, shown) => {
    const { container } = mount({ text });
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe(shown);
    expect(fetched).toEqual([]);
  });

  it("loads a relative image lazily from the preview, each segment encoded", () => {
    const { container } = mount({ text: "〔图片：图/a#1.png〕" });
    const img = container.querySelector("img")!;
    expect(img.getAttribute("loading")).toBe("lazy");
    expect(img.getAttribute("src")).toBe("/api/space/preview/%E5%9B%BE/a%231.png");
  });

  it("draws raw HTML as nothing and runs no script", () => {
    const { container } = mount({ text: '前 <img src=x onerror="window.__hit=1"> <script>window.__hit=2</script> 后' });
    expect(container.querySelector("img, script")).toBeNull();
    expect(container.textContent).toContain("前");
    expect(container.textContent).toContain("后");
  });
});

describe("elements", () => {
  it("draws headings, task boxes, tables, quotes and rules as the chat styles them", () => {
    const { container } = mount({
      text: "# 大\n\n### 小\n\n- [x] 买菜\n- [ ] 做饭\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n> 引\n\n---",
    });
    expect([...container.querySelectorAll("p.md-h")].map((p) => [p.textContent, !!p.querySelector("strong")])).toEqual([
      ["大", true],
      ["小", false],
    ]);
    expect(screen.getByRole("checkbox", { name: "已完成" })).toHaveProperty("checked", true);
    expect(screen.getByRole("checkbox", { name: "没完成" })).toHaveProperty("disabled", true);
    expect(container.querySelector(".md-table > table")).not.toBeNull();
    expect(container.querySelector("blockquote.md-quote")?.textContent).toContain("引");
    expect(container.querySelector("hr.md-rule")).not.toBeNull();
  });

  it("a one-line fence without language is a code block; inline code stays inline", () => {
    const { container } = mount({ text: "看 `x` 这里\n\n```\nls -l\n```" });
    expect(container.querySelector("p code")?.textContent).toBe("x");
    expect(container.querySelector(".md-code-head")?.textContent).toContain("CODE");
    expect(container.querySelector(".md-code pre")?.getAttribute("tabindex")).toBe("0");
  });

  it("the copy button copies the code and says so for 2.5 seconds", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    mount({ text: "```py\nprint(1)\n```" });
    expect(screen.getByText("PY")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "复制" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(writeText).toHaveBeenCalledWith("print(1)");
    expect(screen.getByRole("button", { name: "已复制" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(2400));
    expect(screen.getByRole("button", { name: "已复制" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.getByRole("button", { name: "复制" })).toBeTruthy();
    vi.useRealTimers();
  });

  it("typesets maths with KaTeX, keeps prices as text and never follows \\href", () => {
    const { container } = mount({ text: "价格是 $5 和 $10，面积 $x^2$。\n\n$\\href{javascript:alert(1)}{点}$" });
    expect(container.querySelectorAll(".katex").length).toBe(2);
    expect(container.textContent).toContain("价格是 $5 和 $10");
    for (const a of container.querySelectorAll("a")) expect(a.getAttribute("href") ?? "").not.toMatch(/javascript/);
  });
});

describe("copying", () => {
  it("the copy text flattens blocks, markers and images and drops zero-width spaces", () => {
    const reply = [
      `**重点：${ZWSP}**看表`,
      "```ui",
      'fallback: "贷款计算器"',
      "root = LoanCalculator()",
      "```",
      "〔文件：报告/月报.pdf〕",
      "〔图片：图/a.png〕",
      "![说明](x/b.png) ![](x/c.png)",
    ].join("\n");
    expect(copy_text(reply)).toBe("**重点：**看表\n贷款计算器\n月报.pdf\n[图片：a.png]\n[图片：说明] [图片：c.png]");
  });

  it("a selection holding zero-width spaces is copied without them", () => {
    const { container } = mount({ text: "**重点：**后文" });
    const strong = container.querySelector("strong")!;
    expect(strong.textContent).toContain(ZWSP);
    const range = document.createRange();
    range.selectNodeContents(container.querySelector("p")!);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    const data = new Map<string, string>();
    const event = new Event("copy", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    event.clipboardData = { setData: (k: string, v: string) => data.set(k, v) };
    strong.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(data.get("text/plain")).toBe("重点：后文");
    expect(data.get("text/html")).not.toContain(ZWSP);
  });
});

describe("blocks", () => {
  it("an unclosed block of a live reply is still being written; the text around it is drawn", () => {
    const { container } = mount({
      text: "先看这个：\n```ui\nroot = Card([",
      ui: { chat: "c1", seq: 4, live: true },
    });
    expect(container.textContent).toContain("先看这个：");
    expect(screen.getByRole("status", { name: "界面正在生成" }).getAttribute("aria-busy")).toBe("true");
  });

  it("a nested text never hosts blocks", () => {
    const { container } = mount({ text: "```ui\nroot = 1\n```", nested: true });
    expect(container.querySelector(".aui")).toBeNull();
    expect(container.querySelector(".md-code")).not.toBeNull();
  });
});
