// The block host's lifecycle against a small scripted engine and a test
// renderer: drawing, debounced saves and reports, queries and tool actions
// with their polling, all on fake timers and a stand-in cloud.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fakeCloud, type Call, type Handler } from "../../../testing/cloud";
import { BlockHost, blockZone, fixedOffset, type BlockHostProps, type Renderer } from "./BlockHost";
import type { Effect, Engine, QueryResult, UiNode } from "./engine";
import { actionId, openTarget } from "./session";

// A program read from flag words in the source: "root" draws a Probe root, "query" queues a
// query once final, "broken" reports errors (one a correction note), "boom" makes the root throw,
// "mystery" adds a child of a type no renderer knows.
interface Fake {
  source: string;
  final: boolean;
  n: number;
  got: QueryResult | null;
  pending: Effect[];
}
const compiled: { source: string; final: boolean; saved: Record<string, unknown> }[] = [];
const engine: Engine<Fake> = {
  compile(source, final, saved) {
    compiled.push({ source, final, saved });
    const p: Fake = { source, final, n: typeof saved.n === "number" ? saved.n : 0, got: null, pending: [] };
    if (final && source.includes("query"))
      p.pending.push({ id: "q1", kind: "query", name: "schedules.list", args: {} });
    return p;
  },
  tree(p) {
    if (!p.source.includes("root")) return null;
    const children: UiNode[] = p.source.includes("mystery")
      ? [{ id: "extra", type: "Mystery", props: {}, children: [] }]
      : [];
    return {
      id: "main",
      type: "Probe",
      props: { n: p.n, got: p.got ? JSON.stringify(p.got) : null, boom: p.source.includes("boom") },
      children,
      bind: { value: "n" },
      actions: { press: "main#press", ask: "main#ask" },
    };
  },
  set_state: (p, name, value) => void (name === "n" && (p.n = Number(value))),
  fire_action: (_p, id) =>
    id === "main#press"
      ? [{ id: "d1", kind: "do", tool: "reminder.add", args: { text: "买菜" } }]
      : id === "main#ask"
        ? [{ id: "a1", kind: "ask", text: "再算一次", values: { n: 1 } }]
        : [],
  deliver_result: (p, _id, result) => void (p.got = result),
  take_effects: (p) => p.pending.splice(0),
  state_snapshot: (p) => ({ n: p.n }),
  visible_errors: (p) =>
    p.source.includes("broken")
      ? [
          { line: 2, message: "括号没有关上" },
          { line: 3, message: "已自动改正：Txet → Text" },
        ]
      : [],
  fallback: (p) => (p.source.includes("fallback") ? "一张贷款表" : null),
  line_of: (_p, name) => (name === "main" ? 7 : null),
};

const Probe: Renderer = (node, ctx) => {
  if (node.props.boom) throw new Error("坏数据");
  return (
    <div>
      <span data-testid="n">{String(node.props.n)}</span>
      <span data-testid="got">{String(node.props.got ?? "")}</span>
      <span data-testid="doing">{JSON.stringify(ctx.doing(node))}</span>
      <button type="button" onClick={() => ctx.set(node, "value", Number(node.props.n) + 1)}>
        加一
      </button>
      <button type="button" onClick={() => ctx.fire(node, "press")}>
        办
      </button>
      <button type="button" onClick={() => ctx.fire(node, "ask")}>
        问
      </button>
      {node.children.map(ctx.render)}
    </div>
  );
};

let cloud: ReturnType<typeof fakeCloud>;
const calls = (key: string) => cloud.calls.filter((c: Call) => `${c.method} ${c.path}` === key);
const props = (over: Partial<BlockHostProps> = {}): BlockHostProps => ({
  source: "root",
  closed: true,
  seq: 3,
  index: 1,
  project: "p1",
  chat: "c1",
  tz: "Asia/Shanghai",
  engine: engine as Engine<unknown>,
  renderers: { Probe },
  ...over,
});

function mount(p: BlockHostProps) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrap = (q: BlockHostProps) => (
    <QueryClientProvider client={client}>
      <BlockHost {...q} />
    </QueryClientProvider>
  );
  const view = render(wrap(p));
  return { ...view, update: (q: BlockHostProps) => view.rerender(wrap(q)) };
}
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function routes(extra: Record<string, Handler> = {}): Record<string, Handler> {
  return {
    "PUT /space/ui/state": () => ({ status: 204 }),
    "POST /space/ui/error": () => ({ status: 204 }),
    "POST /space/ui/query": () => ({ json: { data: { items: [1] } } }),
    "POST /space/ui/action": () => ({ json: { status: "waiting", result: "" } }),
    ...extra,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  compiled.length = 0;
  cloud = fakeCloud(routes());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("drawing", () => {
  it.each<[string, Partial<BlockHostProps>, string]>([
    ["streaming without a root", { source: "x", closed: false }, "skeleton"],
    ["final without a tree", { source: "x broken fallback" }, "panel"],
    ["a root", { source: "root" }, "root"],
  ])("%s", (_name, over, what) => {
    const { container } = mount(props(over));
    expect(!!container.querySelector(".aui-skel[aria-busy='true'][aria-label='界面正在生成']")).toBe(
      what === "skeleton",
    );
    expect(!!container.querySelector("details.aui-broken")).toBe(what === "panel");
    expect(!!screen.queryByTestId("n")).toBe(what === "root");
  });

  it("the panel shows the fallback sentence, the errors by line and the source, never the correction notes", () => {
    const { container } = mount(props({ source: "x broken fallback" }));
    expect(container.querySelector(".aui-fallback")?.textContent).toBe("一张贷款表");
    expect(container.querySelector("summary")?.textContent).toBe("这块界面没画出来");
    expect([...container.querySelectorAll(".aui-errors li")].map((li) => li.textContent)).toEqual([
      "第 2 行：括号没有关上",
    ]);
    expect(container.querySelector("pre.aui-source")?.textContent).toBe("x broken fallback");
  });

  it("a working root is drawn even when a statement is broken, and the error is reported but not shown", async () => {
    const { container } = mount(props({ source: "root broken" }));
    expect(screen.getByTestId("n").textContent).toBe("0");
    expect(container.querySelector(".aui-errors")).toBeNull();
    await wait(1000);
    expect(calls("POST /space/ui/error").map((c) => c.body)).toEqual([
      {
        seq: 3,
        block: 1,
        errors: [
          { line: 2, message: "括号没有关上" },
          { line: 3, message: "已自动改正：Txet → Text" },
        ],
      },
    ]);
  });

  it("an unknown type draws its own panel; a throwing renderer only its node's, reported at its statement", async () => {
    const unknown = mount(props({ source: "root mystery" }));
    expect(unknown.container.querySelector(".aui-reason")?.textContent).toBe("不认识的组件 Mystery");
    expect(screen.getByTestId("n")).toBeTruthy();
    cleanup();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = mount(props({ source: "root boom" }));
    expect(container.querySelector(".aui-broken-line")?.textContent).toBe("这块界面没画出来");
    await wait(1000);
    expect(calls("POST /space/ui/error").map((c) => (c.body as { errors: unknown }).errors)).toEqual([
      [{ line: 7, message: "Probe 画不出来：坏数据" }],
    ]);
  });

  it("the box is narrow under 600 px, wide otherwise, and marked on the stage", () => {
    vi.stubGlobal("innerWidth", 500);
    const { container } = mount(props({ stage: true }));
    expect(container.querySelector(".aui")?.className).toBe("aui narrow on-stage");
    cleanup();
    vi.stubGlobal("innerWidth", 900);
    expect(mount(props()).container.querySelector(".aui")?.className).toBe("aui wide");
  });
});

describe("state saves", () => {
  it("ten changes within a second send one save, with the initial state", async () => {
    mount(props());
    for (let i = 0; i < 10; i++) {
      fireEvent.click(screen.getByText("加一"));
      await wait(90);
    }
    expect(calls("PUT /space/ui/state")).toEqual([]);
    await wait(1000);
    const saves = calls("PUT /space/ui/state");
    expect(saves.map((c) => c.body)).toEqual([{ seq: 3, block: 1, state: { n: 10 }, initial: { n: 0 } }]);
    expect(saves[0].query.get("project")).toBe("p1");
    expect(saves[0].query.get("chat")).toBe("c1");
  });

  it("leaving sends a waiting save at once", async () => {
    const { unmount } = mount(props());
    fireEvent.click(screen.getByText("加一"));
    unmount();
    await wait(0);
    expect(calls("PUT /space/ui/state").map((c) => c.body)).toEqual([
      { seq: 3, block: 1, state: { n: 1 }, initial: { n: 0 } },
    ]);
  });

  it.each<[string, Partial<BlockHostProps>]>([
    ["while streaming", { closed: false }],
    ["without a seq", { seq: null }],
    ["without a folder", { project: null }],
  ])("nothing reaches the cloud %s", async (_name, over) => {
    mount(props({ source: "root broken query", ...over }));
    fireEvent.click(screen.getByText("加一"));
    await wait(5000);
    expect(cloud.calls).toEqual([]);
  });

  it("an unchanged state is not saved again, and a failed save is retried with the next change", async () => {
    let fail = true;
    cloud.on("PUT /space/ui/state", () => (fail ? { status: 500 } : { status: 204 }));
    mount(props());
    fireEvent.click(screen.getByText("加一"));
    await wait(1000);
    fail = false;
    fireEvent.click(screen.getByText("加一"));
    await wait(1000);
    await wait(3000);
    expect(calls("PUT /space/ui/state").map((c) => (c.body as { state: unknown }).state)).toEqual([{ n: 1 }, { n: 2 }]);
  });

  it("a value set while streaming survives the recompiles, over the saved state", () => {
    const { update } = mount(props({ closed: false, source: "root", saved: { n: 4 } }));
    expect(screen.getByTestId("n").textContent).toBe("4");
    fireEvent.click(screen.getByText("加一"));
    update(props({ closed: false, source: "root more", saved: { n: 4 } }));
    update(props({ closed: true, source: "root more", saved: { n: 4 } }));
    expect(screen.getByTestId("n").textContent).toBe("5");
    expect(compiled.map((c) => [c.final, c.saved])).toEqual([
      [false, { n: 4 }],
      [false, { n: 5 }],
      [true, { n: 5 }],
      [true, {}],
    ]);
  });
});

describe("error reports", () => {
  it("a list is sent once, resent only after a failure or when it changes", async () => {
    let fail = true;
    cloud.on("POST /space/ui/error", () => (fail ? { status: 500 } : { status: 204 }));
    const { update } = mount(props({ source: "x broken" }));
    await wait(1000);
    fail = false;
    update(props({ source: "x broken", chat: "c1", seq: 3 }));
    update(props({ source: "x broken", seq: 4 }));
    await wait(1000);
    update(props({ source: "x broken", seq: 4, acted: {} }));
    await wait(3000);
    expect(calls("POST /space/ui/error").map((c) => (c.body as { seq: number }).seq)).toEqual([3, 4]);
  });

  it("nothing is reported while streaming", async () => {
    mount(props({ source: "root broken", closed: false }));
    await wait(3000);
    expect(calls("POST /space/ui/error")).toEqual([]);
  });
});

describe("queries", () => {
  it("a final block's query is sent once and its answer delivered", async () => {
    mount(props({ source: "root query" }));
    await wait(0);
    expect(calls("POST /space/ui/query").map((c) => c.body)).toEqual([{ name: "schedules.list", args: {} }]);
    expect(JSON.parse(screen.getByTestId("got").textContent!)).toEqual({ status: "ok", data: { items: [1] } });
  });

  it("a failed query delivers its error", async () => {
    cloud.on("POST /space/ui/query", () => ({ status: 404, json: { detail: "没有这个查询" } }));
    mount(props({ source: "root query" }));
    await wait(0);
    expect(JSON.parse(screen.getByTestId("got").textContent!).status).toBe("error");
  });

  it("a query of a block that cannot reach the cloud is answered at once and never loads", async () => {
    mount(props({ source: "root query", seq: null }));
    await wait(0);
    expect(JSON.parse(screen.getByTestId("got").textContent!)).toEqual({
      status: "error",
      error: "这条回话还没写完，等它说完再点",
    });
    expect(cloud.calls).toEqual([]);
  });
});

describe("tool actions", () => {
  const doing = () => JSON.parse(screen.getByTestId("doing").textContent!) as { status: string; result: string } | null;

  it("a tap while the reply is being written fails at once", async () => {
    mount(props({ closed: false }));
    fireEvent.click(screen.getByText("办"));
    await wait(0);
    expect(doing()).toEqual({ status: "failed", result: "这条回话还没写完，等它说完再点" });
    expect(calls("POST /space/ui/action")).toEqual([]);
  });

  it("waiting, then polled every 2 s, one poll at a time, until done; failed polls are ignored", async () => {
    let answer: Handler = () => "drop";
    cloud.on("POST /space/ui/action", () => ({ json: { status: "waiting", result: "等你批准" } }));
    let release: () => void = () => {};
    mount(props());
    fireEvent.click(screen.getByText("办"));
    await wait(0);
    const sent = calls("POST /space/ui/action")[0].body as Record<string, unknown>;
    expect(sent).toMatchObject({ seq: 3, block: 1, tool: "reminder.add", args: { text: "买菜" }, node: "main" });
    expect(sent.id).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
    expect(doing()).toMatchObject({ status: "waiting", result: "等你批准" });
    const path = `GET /space/ui/action/${String(sent.id)}`;
    cloud.on(path, (c) => answer(c));
    await wait(2000); // a failed poll
    answer = () => new Promise((r) => (release = () => r({ json: { status: "done", result: "加好了" } })));
    await wait(2000); // in flight
    await wait(4000); // no second poll while the first is open
    expect(calls(path)).toHaveLength(2);
    release();
    await wait(0);
    expect(doing()).toMatchObject({ status: "done", result: "加好了" });
    await wait(6000);
    expect(calls(path)).toHaveLength(2);
  });

  it("polls stop when the host goes away", async () => {
    mount(props());
    fireEvent.click(screen.getByText("办"));
    await wait(0);
    const id = String((calls("POST /space/ui/action")[0].body as { id: string }).id);
    cloud.on(`GET /space/ui/action/${id}`, () => ({ json: { status: "waiting" } }));
    await wait(4000);
    cleanup();
    const before = cloud.calls.length;
    await wait(10_000);
    expect(cloud.calls.length).toBe(before);
  });

  it("earlier records are merged: a waiting one is polled, a local one is kept", async () => {
    cloud.on("GET /space/ui/action/old", () => ({ json: { status: "done", result: "好了" } }));
    const { update } = mount(props({ closed: false, acted: { main: { status: "waiting", result: "", id: "old" } } }));
    expect(doing()).toMatchObject({ status: "waiting" });
    await wait(2000);
    expect(doing()).toMatchObject({ status: "done", result: "好了" });
    update(props({ closed: false, acted: { main: { status: "failed", result: "旧的", id: "old" } } }));
    expect(doing()).toMatchObject({ status: "done" });
  });

  it("an action that fails to send records its error", async () => {
    cloud.on("POST /space/ui/action", () => ({ status: 500, json: { detail: "服务出错" } }));
    mount(props());
    fireEvent.click(screen.getByText("办"));
    await wait(0);
    expect(doing()?.status).toBe("failed");
  });

  it("an ask goes to the chat with its values", () => {
    const onAsk = vi.fn();
    mount(props({ onAsk }));
    fireEvent.click(screen.getByText("问"));
    expect(onAsk).toHaveBeenCalledWith("再算一次", { n: 1 });
  });
});

describe("small rules", () => {
  it.each<[string, boolean]>([
    ["HTTPS://example.org/a", true],
    ["http://example.org", true],
    ["docs/a b.png", false],
    ["javascript:alert(1)", false],
    ["/etc/passwd", false],
    ["data:text/html,x", false],
    ["mailto:a@b.cn", false],
  ])("an open effect of %j goes outside: %s", (target, outside) => {
    const open = vi.fn();
    vi.stubGlobal("open", open);
    openTarget(target);
    expect(open).toHaveBeenCalledTimes(outside ? 1 : 0);
    if (outside) expect(open).toHaveBeenCalledWith(target, "_blank", "noopener");
  });

  it("action ids are short and plain even without randomUUID", () => {
    vi.stubGlobal("crypto", {});
    expect(actionId()).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
  });

  it("the zone is the profile's when the library knows it, else the computer's offset", () => {
    const winter = new Date("2026-01-15T12:00:00Z");
    expect(blockZone("Asia/Shanghai", winter)).toBe("Asia/Shanghai");
    expect(blockZone("Mars/Base", winter)).toBe(fixedOffset(winter));
    expect(blockZone(undefined, winter)).toMatch(/^[+-]\d\d:\d\d$/);
  });
});

describe("with the block core's evaluator", () => {
  // Test renderers: containers draw their children, Text its text, inputs and buttons drive the host.
  const real: Record<string, Renderer> = {
    Card: (node, ctx) => <section>{node.children.map(ctx.render)}</section>,
    Text: (node) => <p data-testid="text">{String(node.props.text)}</p>,
    Slider: (node, ctx) => (
      <button type="button" onClick={() => ctx.set(node, Object.keys(node.bind ?? {})[0], 7)}>
        拖到 7
      </button>
    ),
    Button: (node, ctx) => (
      <button type="button" onClick={() => ctx.fire(node, Object.keys(node.actions ?? {})[0])}>
        {String(node.props.label)}
      </button>
    ),
  };
  const withCore = (over: Partial<BlockHostProps>) => props({ engine: undefined, renderers: real, ...over });
  const QUERY = 'r = Query("schedules.list", {})\nroot = Card([Text(r.status)])\n';

  it("a final block's query reaches the cloud once and its answer is drawn", async () => {
    mount(withCore({ source: QUERY }));
    expect(screen.getByTestId("text").textContent).toBe("loading");
    await wait(0);
    expect(screen.getByTestId("text").textContent).toBe("ok");
    await wait(3000);
    expect(calls("POST /space/ui/query")).toHaveLength(1);
  });

  it.each<[string, Partial<BlockHostProps>]>([
    ["without its message's seq", { seq: null }],
    ["without a folder", { project: null }],
  ])("a query %s is answered with an error at once and never stays loading", async (_n, over) => {
    mount(withCore({ source: QUERY, ...over }));
    await wait(0);
    expect(screen.getByTestId("text").textContent).toBe("error");
    expect(cloud.calls).toEqual([]);
  });

  it("a bound input is saved with the block's initial state; an ask reaches the chat", async () => {
    const onAsk = vi.fn();
    const source = '$n = 1\nroot = Card([Slider("n", $n, 1, 10), Button("再问", Action([@Ask("再算一次")]))])\n';
    mount(withCore({ source, onAsk }));
    fireEvent.click(screen.getByText("拖到 7"));
    await wait(1000);
    expect(calls("PUT /space/ui/state").map((c) => c.body)).toEqual([
      { seq: 3, block: 1, state: { n: 7 }, initial: { n: 1 } },
    ]);
    fireEvent.click(screen.getByText("再问"));
    expect(onAsk).toHaveBeenCalledWith("再算一次", {});
  });

  it("a block that cannot be drawn shows the parser's fallback and its errors by line", () => {
    const { container } = mount(
      withCore({ source: 'fallback: "圆的面积表"\nrows = [1, 2\nroot = Card([Text("x")]\n' }),
    );
    expect(container.querySelector(".aui-fallback")?.textContent).toBe("圆的面积表");
    const lines = [...container.querySelectorAll(".aui-errors li")].map((li) => li.textContent);
    expect(lines).toContain("第 2 行：括号没有关上，下一行已经是新的语句了");
  });

  it("other block types show which one is not known", () => {
    const { container } = mount(withCore({ source: 'root = Card([Badge("新")])\n' }));
    expect(container.querySelector(".aui-reason")?.textContent).toBe("不认识的组件 Badge");
  });
});
