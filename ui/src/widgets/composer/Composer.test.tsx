import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useState } from "react";
import { Composer, type ComposerProps } from "./Composer";
import { emit } from "../../lib/events";

// The composer with its text kept in state, as the draft store would.
function Box(props: Partial<ComposerProps> & { initial?: string; onText?: (t: string) => void }) {
  const [value, setValue] = useState(props.initial ?? "");
  return (
    <Composer
      placeholder="接着说……"
      sending={false}
      target={null}
      slotKey="k"
      onSend={() => {}}
      {...props}
      value={value}
      onChange={(next) =>
        setValue((cur) => {
          const v = typeof next === "function" ? next(cur) : next;
          props.onText?.(v);
          return v;
        })
      }
    />
  );
}

function mount(props: Parameters<typeof Box>[0] = {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  let text = props.initial ?? "";
  const view = render(
    <QueryClientProvider client={client}>
      <Box {...props} onText={(t) => (text = t)} />
    </QueryClientProvider>,
  );
  return { ...view, text: () => text, box: () => screen.getByRole("textbox", { name: "输入框" }) };
}

beforeEach(() => {
  vi.stubGlobal("fetch", () => Promise.reject(new TypeError("offline")));
  URL.createObjectURL = () => "blob:x";
  URL.revokeObjectURL = () => {};
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("keys", () => {
  it.each<[string, Record<string, unknown>, boolean]>([
    ["Enter", {}, true],
    ["Enter during composition (key code 229)", { keyCode: 229 }, false],
    ["Enter while composing", { isComposing: true }, false],
    ["Shift+Enter", { shiftKey: true }, false],
    ["Ctrl+Enter", { ctrlKey: true }, false],
  ])("%s sends: %s", (_, extra, sends) => {
    const onSend = vi.fn();
    const c = mount({ initial: "你好", onSend });
    fireEvent.keyDown(c.box(), { key: "Enter", ...extra });
    expect(onSend).toHaveBeenCalledTimes(sends ? 1 : 0);
    if (sends) expect(onSend).toHaveBeenCalledWith("你好");
  });

  it("Arrow-up recalls the last sentence only into an empty box; Escape calls onEscape", () => {
    const onEscape = vi.fn();
    const c = mount({ initial: "草稿", lastSentence: "上一句", onEscape });
    fireEvent.keyDown(c.box(), { key: "ArrowUp" });
    expect(c.text()).toBe("草稿");
    fireEvent.change(c.box(), { target: { value: "" } });
    fireEvent.keyDown(c.box(), { key: "ArrowUp" });
    expect(c.text()).toBe("上一句");
    fireEvent.keyDown(c.box(), { key: "Escape", keyCode: 229 });
    expect(onEscape).not.toHaveBeenCalled();
    fireEvent.keyDown(c.box(), { key: "Escape" });
    expect(onEscape).toHaveBeenCalledTimes(1);
  });

  it("offers stop while a turn runs and nothing is typed", async () => {
    let settle = () => {};
    const onStop = vi.fn(() => new Promise<void>((r) => (settle = r)));
    mount({ onStop });
    expect(screen.queryByRole("button", { name: "发送" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "停下" }));
    expect(screen.getByRole("button", { name: "正在停下" })).toHaveProperty("disabled", true);
    await act(async () => settle());
    expect(onStop).toHaveBeenCalledTimes(1);
  });
});

describe("files held for a new chat", () => {
  const attach = async (files: File[]) =>
    act(async () => {
      emit("attach", { files });
    });

  it('gives the second file of the same name " (2)" and marks both', async () => {
    const held = new Map<string, File>();
    const c = mount({ held, initial: "两张" });
    await attach([new File(["a"], "图.png", { type: "image/png" })]);
    await attach([new File(["b"], "图.png", { type: "image/png" })]);
    expect([...held.keys()]).toEqual(["inbox/图.png", "inbox/图 (2).png"]);
    expect(held.get("inbox/图 (2).png")?.type).toBe("image/png");
    expect(c.text()).toBe("两张\n〔图片：inbox/图.png〕\n〔图片：inbox/图 (2).png〕");
    screen.getByText("说完第一句就放进这条对话：图.png、图 (2).png");
    // The box shows only the body.
    expect((c.box() as HTMLTextAreaElement).value).toBe("两张");
    fireEvent.click(screen.getByRole("button", { name: "拿掉 图.png" }));
    expect(c.text()).toBe("两张\n〔图片：inbox/图 (2).png〕");
    expect([...held.keys()]).toEqual(["inbox/图 (2).png"]);
  });

  it("a 9,000-character body becomes a held text file and leaves the box", async () => {
    const held = new Map<string, File>();
    const c = mount({ held });
    await act(async () => {
      fireEvent.change(c.box(), { target: { value: "字".repeat(9000) } });
    });
    const [path] = [...held.keys()];
    expect(path).toMatch(/^inbox\/粘贴的文字-\d{4}-\d{6}\.txt$/);
    expect(c.text()).toBe(`〔文件：${path}〕`);
    screen.getByText("这段有 9,000 字，一句放不下，存成文件附上了");
    expect(await held.get(path)!.text()).toBe("字".repeat(9000));
  });

  it("markers whose held files are gone after a restart are removed with a note", () => {
    const c = mount({ held: new Map(), initial: "看\n〔图片：inbox/旧.png〕" });
    expect(c.text()).toBe("看");
    screen.getByText("重开后附件没留住，重新添加一下：旧.png");
  });
});

describe("too long", () => {
  it("without anywhere to put the file, asks to shorten it, and cannot send", () => {
    const onSend = vi.fn();
    const c = mount({ onSend });
    fireEvent.change(c.box(), { target: { value: "字".repeat(8001) } });
    screen.getByText("太长了：8,001 字，一次最多 8,000 字，先删短一点");
    fireEvent.keyDown(c.box(), { key: "Enter" });
    expect(onSend).not.toHaveBeenCalled();
  });

  it("a quote added to a draft of 7,990 characters pushes it over, and the text becomes a held file", async () => {
    const held = new Map<string, File>();
    const client = new QueryClient();
    const tree = (quote: string | null) => (
      <QueryClientProvider client={client}>
        <Box held={held} initial={"字".repeat(7990)} quote={quote} />
      </QueryClientProvider>
    );
    const view = render(tree(null));
    expect(held.size).toBe(0);
    await act(async () => view.rerender(tree("引用".repeat(10))));
    expect(held.size).toBe(1);
    screen.getByText("这段有 7,990 字，一句放不下，存成文件附上了");
  });

  it("a failed save keeps the text and offers to try again; typing back under the limit clears it", async () => {
    let fail = true;
    vi.stubGlobal("fetch", async () =>
      fail
        ? new Response(JSON.stringify({ detail: "空间满了" }), { status: 507 })
        : new Response(JSON.stringify({ path: "inbox/粘贴的文字.txt" }), { status: 200 }),
    );
    const c = mount({ target: "p1" });
    const long = "字".repeat(8100);
    await act(async () => {
      fireEvent.change(c.box(), { target: { value: long } });
    });
    screen.getByText(/^太长了：8,100 字，一次最多 8,000 字，存成文件也没成：没传上：粘贴的文字-.*（空间满了）/);
    expect(c.text()).toBe(long);
    // Back under the limit the mark goes; over it again, the save is tried again.
    await act(async () => {
      fireEvent.change(c.box(), { target: { value: "短" } });
    });
    expect(screen.queryByRole("button", { name: "再存一次" })).toBeNull();
    await act(async () => {
      fireEvent.change(c.box(), { target: { value: long } });
    });
    screen.getByRole("button", { name: "再存一次" });
    fail = false;
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "再存一次" }));
    });
    expect(c.text()).toBe("〔文件：inbox/粘贴的文字.txt〕");
    screen.getByText("这段有 8,100 字，一句放不下，存成文件附上了");
  });
});
