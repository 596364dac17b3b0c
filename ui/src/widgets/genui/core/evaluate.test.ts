// Evaluation of block programs: operators and values, budgets, state and
// actions, queries and the tree. Programs are compiled whole, as the block
// host compiles them.
import { describe, expect, it } from "vitest";
import {
  clean,
  compile_block,
  deliver_result,
  evaluate,
  fire_action,
  set_state,
  state_snapshot,
  take_effects,
  visible_errors,
  type UiNode,
  type UiProgram,
} from ".";
import { Budget } from "./budget";
import { EXPRESSION_ROWS, PROGRAM_ROWS } from "./tables/eval_rows";
import { evaluate_expression, summarize_program } from "./tables/run";

const TOO_BIG = "这块界面太大了";

// The clean value of binding `x` after one pass of `x = <expr>` (after the statements in `before`).
function value_of(expr: string, before = "") {
  const p = compile_block(`${before}\nx = ${expr}`, true);
  expect(p.evalErrors).toEqual([]);
  return clean(p.top.get("x") ?? null, new Budget(() => 0));
}

describe("operators and values", () => {
  it.each(EXPRESSION_ROWS)("%s → %j", (expr, want) => {
    expect(evaluate_expression(expr)).toEqual({ value: want, errors: [] });
  });

  it.each(PROGRAM_ROWS)("%s draws a %s", (src, type) => {
    expect(summarize_program(src).tree?.type).toBe(type);
  });

  it("a lambda parameter shadows a binding of the same name, and names read bindings", () => {
    expect(value_of("map([1, 2], n => n + k)", "n = 100\nk = 10")).toEqual([11, 12]);
    expect(value_of("later", "")).toBeNull();
  });

  it("an object keeps its keys in source order, and a repeated key its last value", () => {
    expect(Object.keys(value_of("{b: 1, a: 2, b: 3}") as object)).toEqual(["b", "a"]);
  });

  it("an unknown function fails its own statement only", () => {
    const p = compile_block('a = nosuch(1)\nb = 2\nc = Card([Text("x")])\nd = Card([Text(zzz(1))])', true);
    expect(p.evalErrors).toEqual([
      { line: 1, message: "没有这个函数：nosuch" },
      { line: 4, message: "没有这个函数：zzz" },
      { line: 4, message: "这块界面没画出来" },
    ]);
    expect(p.top.get("a")).toBeNull();
    expect(p.top.get("b")).toBe(2);
  });

  it("the time zone comes from the caller, with the library's default otherwise", () => {
    const now = () => Date.UTC(2026, 0, 1, 20, 0);
    expect(compile_block("x = date.today()", true, {}, { now }).top.get("x")).toBe("2026-01-02");
    expect(compile_block("x = date.today()", true, {}, { now, tz: "UTC" }).top.get("x")).toBe("2026-01-01");
    expect(compile_block("x = date.today()", true, {}, { now, tz: "Mars/Olympus" }).tz).toBe("Asia/Shanghai");
  });
});

// Heap growth over running `f`, in MB. The program it compiles stays alive and
// keeps every binding its pass made, so what a budget hole would have built is
// still counted.
function heap_growth(f: () => void): number {
  const before = process.memoryUsage().heapUsed;
  f();
  return (process.memoryUsage().heapUsed - before) / 1e6;
}

const expect_too_big = (p: UiProgram) => {
  expect(p.evalErrors).toEqual([{ line: 1, message: TOO_BIG }]);
  expect(p.tree).toEqual({ id: "root", type: "Error", props: {}, children: [], error: TOO_BIG });
};

describe("budgets", () => {
  const chain = (n: number, line: (i: number) => string) => Array.from({ length: n }, (_, i) => line(i + 1)).join("\n");

  it.each([
    ["one range over 5,000 points", "x = range(0, 100000)"],
    ["a range over 5,000 points with a step", "x = range(0, 10, 0.001)"],
    ["ranges summed over the pass", "x = map(range(0, 5000), x => range(0, 5000))"],
    ["seeded sequences summed over the pass", "x = rand.seq(1, 3000)\ny = rand.seq(2, 3000)"],
    [
      "cleaning heavily shared arrays",
      "a0 = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\n" +
        chain(
          10,
          (i) =>
            `a${i} = [${Array(10)
              .fill(`a${i - 1}`)
              .join(", ")}]`,
        ) +
        '\nroot = Table(["a"], a10)',
    ],
    [
      "deep equality of heavily shared arrays",
      "a0 = [1]\nb0 = [1]\n" +
        chain(
          12,
          (i) =>
            `a${i} = [a${i - 1}, a${i - 1}, a${i - 1}, a${i - 1}]\nb${i} = [b${i - 1}, b${i - 1}, b${i - 1}, b${i - 1}]`,
        ) +
        "\ny = a12 == b12",
    ],
    [
      "text of heavily shared arrays",
      "a0 = [1]\n" + chain(12, (i) => `a${i} = [a${i - 1}, a${i - 1}, a${i - 1}, a${i - 1}]`) + '\ny = a12 + ""',
    ],
    ["doubling text", 'a0 = "abcdefgh"\n' + chain(40, (i) => `a${i} = a${i - 1} + a${i - 1}`)],
    [
      "JSON text of a shared long text",
      'a0 = "abcdefgh"\n' +
        chain(22, (i) => `a${i} = a${i - 1} + a${i - 1}`) +
        '\nb = [a22, a22, a22, a22, a22, a22, a22]\ny = {b: b} + ""',
    ],
    [
      "steps",
      `a = [${Array.from({ length: 100 }, (_, i) => i).join(", ")}]\nx = map(a, i => map(a, j => map(a, k => i + j + k)))`,
    ],
  ])("%s ends in the budget text with little heap growth", (_, body) => {
    let p: UiProgram | undefined;
    const src = body.includes("root =") ? body : `${body}\nroot = Text("x")`;
    const mb = heap_growth(() => (p = compile_block(src, true)));
    expect_too_big(p!);
    expect(mb).toBeLessThan(50);
  });

  it("a range of 4,000 points, and several within the 5,000 in all, work", () => {
    const p = compile_block(
      "x = range(0, 4000)\ny = [1..500]\nz = rand.seq(1, 400)\nroot = Text(len(x) + len(y))",
      true,
    );
    expect(p.evalErrors).toEqual([]);
    expect(p.tree?.props.text).toBe("4501");
  });

  it("301 nodes are too many, 300 draw", () => {
    const texts = (n: number) => `root = Stack([${Array(n).fill('Text("a")').join(", ")}])`;
    expect(compile_block(texts(299), true).tree?.children).toHaveLength(299);
    expect_too_big(compile_block(texts(300), true));
  });

  it("a deadline passed in the middle of a pass stops it", () => {
    let t = 0;
    const clock = () => (t += 0.1);
    const p = compile_block("x = map(range(0, 4000), i => i * 2)\nroot = Text(len(x))", true, {}, { clock });
    expect_too_big(p);
    const quick = compile_block("x = [1..10]\nroot = Text(len(x))", true, {}, { clock });
    expect(quick.tree?.props.text).toBe("10");
  });

  it("values nested deeper than the stack end in the budget text", () => {
    const src =
      "a0 = 1\n" +
      Array.from({ length: 20000 }, (_, i) => `a${i + 1} = [a${i}]`).join("\n") +
      '\nroot = Text(a20000 + "")';
    expect_too_big(compile_block(src, true));
  });

  it("a budget failure without a root leaves no tree", () => {
    const p = compile_block("$x = range(0, 100000)", true);
    expect(p.evalErrors).toEqual([{ line: 1, message: TOO_BIG }]);
    expect(p.tree).toBeNull();
  });

  it("the passes between an action's steps share the action's deadline", () => {
    let t = 0;
    let tick = 0;
    const clock = () => (t += tick);
    const p = compile_block(
      '$n = 0\nwork = map([1..1000], i => i)\nb = Button("加", Action([@Set($n, $n + 1), @Set($n, $n + 1), @Set($n, $n + 1), @Set($n, $n + 1), @Set($n, $n + 1)]))\nroot = b',
      true,
      {},
      { clock },
    );
    expect(p.tree?.actions).toEqual({ onTap: "b#onTap" });
    // About 1,000 steps a pass at 0.15 ms a step: each pass alone fits in 500 ms, five do not.
    tick = 0.15;
    fire_action(p, "b#onTap", null, true);
    expect(p.errors).toContainEqual({ line: 3, message: TOO_BIG });
    expect((state_snapshot(p).n as number) < 5).toBe(true);
  });
});

describe("state and actions", () => {
  const counter =
    '$n = 3\nb = Button("加", Action([@Set($n, $n + 1), @Set($n, $n + 1)]))\nroot = Card([b, Text("共 " + $n)])';

  it("two @Set steps see each other through the pass between them", () => {
    const p = compile_block(counter, true);
    expect(fire_action(p, "b#onTap", null, true)).toEqual([]);
    expect(state_snapshot(p)).toEqual({ n: 5 });
    expect(p.tree?.children[1].props.text).toBe("共 5");
  });

  it("a saved value wins over the initialiser; undeclared saved names are dropped", () => {
    const p = compile_block(counter, true, { n: 10, other: 1 });
    expect(state_snapshot(p)).toEqual({ n: 10 });
    expect(p.vars.has("other")).toBe(false);
  });

  it("set_state stores a declared variable's clean value and ignores others", () => {
    const p = compile_block('$v = 1\ns = Slider("量", $v)\nroot = Stack([s, Text("值 " + $v)])', true);
    expect(p.tree?.children[0].bind).toEqual({ bind: "v" });
    expect(p.tree?.children[0].props.bind).toBe(1);
    const tree = set_state(p, "v", 1 / 3);
    expect(tree?.children[0].props.bind).toBe(0.333333333333);
    set_state(p, "v", 2.5);
    expect(p.tree?.children[1].props.text).toBe("值 2.5");
    set_state(p, "nosuch", 5);
    expect(state_snapshot(p)).toEqual({ v: 2.5 });
  });

  it("@Set of an undeclared variable does nothing", () => {
    const p = compile_block('$n = 1\nb = Button("x", Action([@Set($m, 2), @Ask("问")]))\nroot = b', true);
    expect(fire_action(p, "b#onTap", null, true)).toMatchObject([{ kind: "ask", text: "问" }]);
    expect(state_snapshot(p)).toEqual({ n: 1 });
  });

  it("a step not started by the user skips asking with one note per line", () => {
    const src = '$done = 0\nt = Timer(5, onDone: Action([@Ask("到点了"), @Set($done, 1)]))\nroot = t';
    const p = compile_block(src, true);
    expect(p.tree?.confirm).toEqual({ onDone: true });
    const note = "已自动改正：@Ask 只在用户点按时生效，这里不是点出来的，这一步跳过了";
    expect(fire_action(p, "t#onDone", null, false)).toEqual([]);
    expect(fire_action(p, "t#onDone", null, false)).toEqual([]);
    expect(p.errors.filter((e) => e.message === note)).toEqual([{ line: 2, message: note }]);
    expect(state_snapshot(p)).toEqual({ done: 1 });
    expect(fire_action(p, "t#onDone", null, true)).toMatchObject([{ kind: "ask", text: "到点了" }]);
  });

  it("a failing second step still returns the first step's effect", () => {
    const p = compile_block(
      'b = Button("x", Action([@Open("https://example.com"), @Ask(nosuch(1)), @Ask("不会到")]))\nroot = b',
      true,
    );
    const effects = fire_action(p, "b#onTap", null, true);
    expect(effects).toEqual([{ id: expect.stringMatching(/^b#onTap\//), kind: "open", target: "https://example.com" }]);
    expect(p.errors).toContainEqual({ line: 1, message: "没有这个函数：nosuch" });
  });

  it("effects: texts by the value-to-text rule, values and args only when plain objects", () => {
    const p = compile_block(
      'b = Button("x", Action([@Ask([1, 2], {a: 0.1 + 0.2}), @Do("tool.run", [1]), @Ask(null), @Open(2)]))\nroot = b',
      true,
    );
    expect(fire_action(p, "b#onTap", null, true).map(({ id: _, ...e }) => e)).toEqual([
      { kind: "ask", text: "[1,2]", values: { a: 0.3 } },
      { kind: "do", tool: "tool.run", args: {} },
      { kind: "ask", text: "", values: {} },
      { kind: "open", target: "2" },
    ]);
  });

  it("$event holds the tapped item during the action only", () => {
    const p = compile_block(
      '$picked = ""\nl = List(["甲", "乙"], onPick: Action([@Set($picked, $event)]))\nroot = l',
      true,
    );
    fire_action(p, "l#onPick", "乙", true);
    expect(state_snapshot(p)).toEqual({ picked: "乙" });
    expect(p.vars.has("event")).toBe(false);
  });

  it("@Query into a variable marks it loading until its result arrives", () => {
    const p = compile_block(
      '$r = null\nb = Button("查", Action([@Query("weather", {city: "北京"}, $r)]))\nroot = Stack([b, Text($r.status)])',
      true,
    );
    const [effect] = fire_action(p, "b#onTap", null, true);
    expect(effect).toEqual({ id: effect.id, kind: "query", name: "weather", args: { city: "北京" }, into: "r" });
    expect(state_snapshot(p).r).toEqual({ status: "loading", data: null, error: null });
    expect(p.tree?.children[1].props.text).toBe("loading");
    deliver_result(p, effect.id, { temp: 3 });
    expect(state_snapshot(p).r).toEqual({ status: "ok", data: { temp: 3 }, error: null });
    expect(p.tree?.children[1].props.text).toBe("ok");
  });

  it("a result with a status is taken as it is", () => {
    const p = compile_block('$r = null\nb = Button("查", Action([@Query("q", {}, $r)]))\nroot = b', true);
    const [effect] = fire_action(p, "b#onTap", null, true);
    deliver_result(p, effect.id, { status: "error", error: "这条回话还没写完，等它说完再点", extra: 1 });
    expect(state_snapshot(p).r).toEqual({ status: "error", data: null, error: "这条回话还没写完，等它说完再点" });
  });

  it("a set_state after a @Query drops the wait, so a late result is not written", () => {
    const p = compile_block('$r = null\nb = Button("查", Action([@Query("q", {}, $r)]))\nroot = b', true);
    const [effect] = fire_action(p, "b#onTap", null, true);
    set_state(p, "r", "mine");
    deliver_result(p, effect.id, 1);
    expect(state_snapshot(p)).toEqual({ r: "mine" });
  });

  it("an unregistered action gives nothing", () => {
    expect(fire_action(compile_block(counter, true), "nosuch#onTap", null, true)).toEqual([]);
  });
});

describe("queries", () => {
  const src = '$city = "北京"\nw = Query("weather", {city: $city})\nroot = Text(w.status)';

  it("none while streaming, one when final, none for an unchanged key", () => {
    expect(take_effects(compile_block(src, false))).toEqual([]);
    const p = compile_block(src, true);
    const effects = take_effects(p);
    expect(effects).toEqual([
      { id: expect.stringMatching(/^query0\//), kind: "query", name: "weather", args: { city: "北京" } },
    ]);
    expect(p.tree?.props.text).toBe("loading");
    set_state(p, "city", "北京");
    expect(take_effects(p)).toEqual([]);
    set_state(p, "city", "上海");
    expect(take_effects(p)).toMatchObject([{ args: { city: "上海" } }]);
  });

  it("the result goes to the query's hidden name; an outdated one is dropped", () => {
    const p = compile_block(src, true);
    const [first] = take_effects(p);
    set_state(p, "city", "上海");
    const [second] = take_effects(p);
    deliver_result(p, first.id, { status: "ok", data: 1 });
    expect(p.tree?.props.text).toBe("loading");
    deliver_result(p, second.id, { status: "ok", data: 2 });
    expect(p.tree?.props.text).toBe("ok");
  });

  it("the 201st pending query is refused until effects are taken", () => {
    const lines = Array.from({ length: 201 }, (_, i) => `q${i} = Query("n", {i: ${i}})`);
    const p = compile_block(`${lines.join("\n")}\nroot = Text(q200.error)`, true);
    expect(p.pending).toHaveLength(200);
    expect(p.tree?.props.text).toBe("查询太频繁，这次没取");
    take_effects(p);
    evaluate(p);
    expect(take_effects(p)).toMatchObject([{ kind: "query", args: { i: 200 } }]);
    expect(p.tree?.props.text).toBeNull();
  });
});

describe("tree", () => {
  const tree = (src: string, final = true) => compile_block(src, final).tree;
  const ids = (n: UiNode | null | undefined): unknown => (n ? [n.id, ...n.children.map(ids)] : null);

  it("ids come from binding names, paths and ~2 for a repeat", () => {
    expect(ids(tree('t = Text("a")\nc = Card([t, t, Text("b")])\nroot = Stack([c, c])'))).toEqual([
      "root",
      ["c", ["t"], ["t~2"], ["c/2"]],
      ["c~2", ["t~3"], ["t~4"], ["c~2/2"]],
    ]);
  });

  it("blocks inside prop arrays are node records with their path", () => {
    const t = tree('root = Tabs([["甲", Text("一")], ["乙", [Text("二"), Text("三")]]])');
    expect(t?.props.tabs).toMatchObject([
      ["甲", { id: "root/tabs/0/1", type: "Text", props: { text: "一" } }],
      ["乙", { id: "root/tabs/1/1", type: "Stack", children: [{ id: "root/tabs/1/1/0" }, { id: "root/tabs/1/1/1" }] }],
    ]);
  });

  it.each([
    ['Tabs(tabs: [{title: "甲", content: "文字"}])', "tabs", [["甲", { type: "Text", props: { text: "文字" } }]]],
    ['Tabs([{Label: "甲", BODY: "x"}, {text: "只有标题"}, 3])', "tabs", [["甲", { type: "Text" }]]],
    [
      'Tabs([Card([Text("a")], title: "卡"), Text("b"), Section("节", [Text("c")])])',
      "tabs",
      [
        ["卡", { type: "Card" }],
        ["第 2 项", { type: "Text" }],
        ["节", { type: "Stack", children: [{ type: "Text" }] }],
      ],
    ],
    ['Table(columns: ["名字", "年龄"], rows: [{"年龄": 3, "名字": "猫"}])', "rows", [["猫", 3]]],
    [
      'Table(["Name", "Age"], [{age: 3, NAME: "猫"}, {x: 1, y: 2}, [1, 2]])',
      "rows",
      [
        ["猫", 3],
        [1, 2],
        [1, 2],
      ],
    ],
    ['List([{title: "甲", note: "说明"}, {foo: 1, bar: 2}, "丙"])', "items", [["甲", "说明"], [1, 2], "丙"]],
    [
      'Timeline([{title: "开会", time: "9:00"}, {when: "10:00", note: "只有说明"}])',
      "items",
      [
        ["9:00", "开会"],
        ["10:00", null, "只有说明"],
      ],
    ],
    ['StatRow([{Title: "收入", amount: 5, trend: "+1"}])', "items", [["收入", 5, "+1"]]],
    ['Calendar(events: [{day: "2026-01-02", what: "生日"}])', "events", [["2026-01-02", "生日"]]],
    [
      'Map([[39.9, "116.4", "北京"], {Latitude: "31.2", lon: 121.5, name: "上海"}])',
      "points",
      [
        { lat: 39.9, lng: 116.4, label: "北京" },
        { lat: 31.2, lng: 121.5, label: "上海" },
      ],
    ],
    ['Bar(["a", "b"], ["1", "x"])', "y", [1, "x"]],
  ])("%s shapes %s", (block, prop, want) => {
    const t = tree(`root = ${block}`);
    expect(t?.error).toBeUndefined();
    expect(t?.props[prop]).toMatchObject(want);
  });

  it.each([
    ["Line(x: [1, 2])", "Line 没有数据：一条写 y，多条写 series"],
    ["Area([1, 2], y: null)", "Area 没有数据：一条写 y，多条写 series"],
    ['Quiz("几？", ["甲", "乙", "丙"], "Z")', "Quiz 的 answer 要写正确项的下标（从 0 起），这里是「Z」"],
    ["Tabs([[1], 2])", "Tabs 的 tabs 要写成 [[标题, 节点], …]"],
    ["Nope(1)", "不认识的组件 Nope"],
    ['Divider("a", "b")', "Divider 的位置参数多了，最多 1 个"],
    ["Heading()", "Heading 缺少参数 text"],
    ['Text("a", bold: "x")', "Text 的 bold 应该是真假值"],
    ["Text([1])", "Text 的 text 应该是文字"],
    ['Progress(value: "多")', "Progress 的 value 应该是数字"],
    ['Button("a", onTap: 3)', "Button 的 onTap 应该是动作"],
    ["Card([{a: 1}])", "Card 的 children 应该是组件列表"],
    ['Slider("量", 3)', "Slider 的 bind 是绑定，bind 只能绑 $ 变量，如 bind: $n"],
  ])("%s fails with its message at its line", (block, message) => {
    const p = compile_block(`\nx = ${block}\nroot = Stack([Text("邻居"), x])`, true);
    expect(p.tree?.children[1]).toMatchObject({ id: "x", error: message });
    expect(p.tree?.children[0]).toMatchObject({ type: "Text", props: { text: "邻居" } });
    expect(p.evalErrors).toContainEqual({ line: 2, message });
  });

  it("Quiz answers by text or letter", () => {
    expect(tree('root = Quiz("几？", ["甲", "乙", "丙"], answer: "丙")')?.props.answer).toBe(2);
    expect(tree('a = "B"\nroot = Quiz("几？", ["甲", "乙", "丙"], a)')?.props.answer).toBe(1);
  });

  it("a streaming program draws only once its author wrote root, or once final", () => {
    const src = 'main = Card([Text("你好")])';
    expect(tree(src, false)).toBeNull();
    expect(tree(src, true)).toMatchObject({ id: "main", type: "Card", children: [{ type: "Text" }] });
    expect(tree(`${src}\nroot = main\n`, false)).toMatchObject({ id: "main" });
  });

  it("root must be a block; an array is wrapped in a Stack", () => {
    expect(tree("root = 3")).toEqual({
      id: "root",
      type: "Error",
      props: {},
      children: [],
      error: "root 要是一个组件",
    });
    expect(tree('root = [Text("a"), "b", null, [3]]')).toMatchObject({
      type: "Stack",
      children: [{ type: "Text" }, { type: "Text", props: { text: "b" } }, { type: "Text", props: { text: "3" } }],
    });
  });

  it("a failing statement gives a failed block; visible errors hide evaluation errors under static ones", () => {
    const p = compile_block("a = Card([Text(nosuch(1))])\nroot = Stack([a])", true);
    expect(p.tree?.children[0]).toMatchObject({ id: "a", error: "这块界面没画出来" });
    expect(visible_errors(p)).toEqual([{ line: 1, message: "不认识的函数 nosuch" }]);
    expect(p.evalErrors).toEqual([
      { line: 1, message: "没有这个函数：nosuch" },
      { line: 1, message: "这块界面没画出来" },
    ]);
  });

  it("defaults fill missing props; actions record confirm only for outward steps", () => {
    const t = tree(
      '$n = 0\nroot = Stack([Button("a", Action([@Set($n, 1)])), Button("b", Action([@Do("x")]), style: "primary")])',
    );
    expect(t?.props).toEqual({ gap: 8 });
    expect(t?.children.map((c) => [c.props.style, c.actions, c.confirm])).toEqual([
      ["plain", { onTap: "root/0#onTap" }, undefined],
      ["primary", { onTap: "root/1#onTap" }, { onTap: true }],
    ]);
  });
});
