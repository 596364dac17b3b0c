// Cases of the steps between parsing and evaluation. `out` lists the final
// statements as "kind name = source" (printed back with print_node); `list`
// the combined list as [line, message].
import { C, FIXED } from "../texts";

export interface CheckRow {
  src: string;
  out?: string[];
  list?: [number, string][];
  fallback?: string | null;
}

const fixed = (m: string): string => FIXED + m;

export const CHECK_ROWS: Record<string, CheckRow[]> = {
  "block names": [
    {
      src: "a = [1]\nb = [2]\nroot = BarChart(x: a, y: b)",
      out: ["bind a = [1]", "bind b = [2]", "root root = Bar(x: a, y: b)"],
      list: [[3, fixed(C.renamed("BarChart", "Bar"))]],
    },
    {
      src: 'root = Tag(text: "新")',
      out: ['root root = Badge(text: "新")'],
      list: [[1, fixed(C.renamed("Tag", "Badge"))]],
    },
    {
      src: 'root = Tag(options: ["a"])',
      out: ['root root = Chips(options: ["a"])'],
      list: [[1, fixed(C.renamed("Tag", "Chips"))]],
    },
    // no named key decides: the first listed wins
    { src: 'root = Tag("新")', out: ['root root = Badge("新")'] },
    { src: 'root = chip(options: ["a"], label: "b")', out: ['root root = Chips(options: ["a"], label: "b")'] },
    // a lower-case call with named arguments goes through the alias step as well
    {
      src: "x = [1]\nroot = chart(x: x, y: x)",
      out: ["bind x = [1]", "root root = Line(x: x, y: x)"],
      list: [[2, fixed(C.renamed("chart", "Line"))]],
    },
    {
      src: 'a = Text("1")\nroot = card([a, a])',
      out: ['bind a = Text("1")', "root root = Card([a, a])"],
      list: [[2, fixed(C.renamed("card", "Card"))]],
    },
    {
      src: 'root = Card([Text("共 " + len(map([1..3], x => x * 2)))])',
      out: ['root root = Card([Text("共 " + len(map(range(1, 3), x => x * 2)))])'],
      list: [],
    },
    // `range` is a library function; only the capitalised call reaches the alias
    { src: "$r = [1, 2]\nroot = Range(bind: $r)", out: ["state r = [1, 2]", "root root = RangeSlider(bind: $r)"] },
    { src: "root = Card([Text(range(1, 3))])", list: [] },
    // a plain call gets no near-miss matching
    { src: "root = Card([carx(1)])", list: [[1, C.unknownFunction("carx")]] },
    { src: 'root = stak([Text("a")])', list: [[1, C.unknownFunction("stak")]] },
    // one edit from both Stack and Stat
    { src: 'root = Stak([Text("a")])', list: [[1, C.unknownBlock("Stak")]] },
    { src: 'root = Stakc([Text("a")])', list: [[1, fixed(C.renamed("Stakc", "Stack"))]] },
    { src: 'root = CARD([Text("a")])', out: ['root root = Card([Text("a")])'] },
    // one edit from both Tabs and Table: no unique match
    { src: 'root = Tabe("a")', list: [[1, C.unknownBlock("Tabe")]] },
    // written word of 4 characters: bound 1 even though the candidate is longer
    { src: 'root = Quot("a")', out: ['root root = Quote("a")'] },
    { src: 'root = Qte("a")', list: [[1, C.unknownBlock("Qte")]] },
  ],
  "props and values": [
    {
      src: "a = [1]\nb = [2]\nroot = Bar(x: a, data: b)",
      out: ["bind a = [1]", "bind b = [2]", "root root = Bar(x: a, y: b)"],
      list: [[3, fixed(C.params("Bar", [C.renamed("data", "y")]))]],
    },
    {
      src: 'root = Card([Text("a")], title: "x", titel: "y")',
      out: ['root root = Card([Text("a")], title: "x")'],
      list: [[1, fixed(C.removed("Card", ["titel"]))]],
    },
    {
      src: 'root = Callout("注意", kind: "warning")',
      out: ['root root = Callout("注意", kind: "warn")'],
      list: [[1, fixed(C.params("Callout", [C.value("kind", "warning", "warn")]))]],
    },
    {
      src: 'root = Callout("注意", kind: "WARN", titl: "t")',
      out: ['root root = Callout("注意", kind: "warn", title: "t")'],
      list: [[1, fixed(C.params("Callout", [C.renamed("titl", "title"), C.value("kind", "WARN", "warn")]))]],
    },
    { src: 'root = Badge("a", tone: "nuetral")', out: ['root root = Badge("a", tone: "neutral")'] },
    {
      src: 'root = Quiz("…", ["甲", "乙", "丙"], "B")',
      out: ['root root = Quiz("…", ["甲", "乙", "丙"], 1)'],
      list: [[1, fixed(C.params("Quiz", [C.value("answer", "B", 1)]))]],
    },
    {
      src: 'root = Quiz("…", options: ["甲", "乙"], answer: " 乙 ")',
      out: ['root root = Quiz("…", options: ["甲", "乙"], answer: 1)'],
    },
    {
      src: 'root = Quiz("…", ["甲", "乙", "丙"], "丁")',
      out: ['root root = Quiz("…", ["甲", "乙", "丙"], "丁")'],
      list: [[1, C.wrongType("Quiz", "answer", "number")]],
    },
    { src: 'root = Quiz("…", ["甲", "乙"], "C")', out: ['root root = Quiz("…", ["甲", "乙"], "C")'] },
    {
      src: 'root = Progress(value: "42")',
      out: ["root root = Progress(value: 42)"],
      list: [[1, fixed(C.params("Progress", [C.value("value", "42", 42)]))]],
    },
    { src: 'root = Progress(value: " ")', list: [[1, C.wrongType("Progress", "value", "number")]] },
    {
      src: 'root = Card("你好")',
      out: ['root root = Card(Text("你好"))'],
      list: [[1, fixed(C.params("Card", [C.wrappedText("children", "你好")]))]],
    },
    {
      src: 'root = Stack(["a", Text("b")])',
      out: ['root root = Stack([Text("a"), Text("b")])'],
      list: [[1, fixed(C.params("Stack", [C.wrappedItems("children")]))]],
    },
    // a prop given twice, once through an alias: the second is removed
    {
      src: 'root = Text("a", content: "b")',
      out: ['root root = Text("a")'],
      list: [[1, fixed(C.removed("Text", ["content"]))]],
    },
    // the alias of `title` tries label, text, question in turn; only free props count
    {
      src: '$n = 1\nroot = Slider(title: "n", bind: $n)',
      out: ["state n = 1", 'root root = Slider(label: "n", bind: $n)'],
    },
    {
      src: 'root = Button("a", Action([@Ask("x")]), onclick: Action([@Ask("y")]))',
      list: [[1, fixed(C.removed("Button", ["onclick"]))]],
    },
  ],
  "fill-ins": [
    {
      src: 'a = Card([Text("段落"), Heading("标题")])',
      fallback: "标题",
      list: [
        [1, fixed(C.fallbackHeading("标题"))],
        [1, fixed(C.rootAdded("a"))],
      ],
    },
    {
      src: 'a = Card([Text(" "), Stack([Text("里面")]), Text("外面")])\nroot = a',
      fallback: "里面",
      list: [[1, fixed(C.fallbackText("里面"))]],
    },
    { src: 'fallback: "有了"\nroot = Heading("标题")', fallback: "有了", list: [] },
    {
      src: '$n = 1\nmain = Card([Text("a")])\nx = 2',
      out: ["state n = 1", 'bind main = Card([Text("a")])', "bind x = 2", "root root = main"],
      list: [
        [1, fixed(C.fallbackText("a"))],
        [2, fixed(C.rootAdded("main"))],
      ],
    },
    { src: "x = 1\ny = x + 1", list: [[1, C.noRoot]] },
  ],
  "static checks": [
    { src: "root = Foo()", list: [[1, C.unknownBlock("Foo")]] },
    { src: 'root = Text("a", foo: 1)', list: [[1, fixed(C.removed("Text", ["foo"]))]] },
    { src: 'root = Divider("a", "b")', list: [[1, C.tooManyPositional("Divider", 1)]] },
    { src: "root = Slider(bind: 3)", list: [[1, C.bindOnly("Slider", "bind")]] },
    { src: "x = 1\nroot = Stack(x)", list: [[2, C.wrongType("Stack", "children", "nodes")]] },
    { src: 'x = "a"\nroot = Text(x, bold: 1 < 2)', list: [] },
    { src: 'root = Text(1, bold: "a" + 1, tone: null)', list: [] },
    {
      src: 'root = Text("a", tone: "zzzzzz")',
      list: [[1, C.notInEnum("Text", "tone", ["normal", "muted", "accent", "good", "bad"], "zzzzzz")]],
    },
    { src: "root = Heading()", list: [[1, C.missingProp("Heading", "text")]] },
    { src: "root = Text($event)", list: [[1, C.eventOutside]] },
    { src: 'root = Button("a", Action([@Set($n, $event)]))', list: [[1, C.undefinedVar("n")]] },
    {
      src: 'root = Text(x)\nx = "a"\n$n = $n',
      list: [
        [1, C.undefinedRef("x")],
        [3, C.undefinedVar("n")],
      ],
    },
    { src: "root = Text(map([1], y => y)[0] + foo(1))", list: [[1, C.unknownFunction("foo")]] },
    {
      src: '$n = 1\nroot = Button("a", Action([@Set(n, 1)]))',
      list: [
        [2, C.setTarget],
        [2, C.undefinedRef("n")],
      ],
    },
    { src: 'root = Button("a", Action([@Set($event, 1)]))', list: [[1, C.setEvent]] },
    { src: '$event = 1\nroot = Text("a")', list: [[1, C.eventState]] },
  ],
};
