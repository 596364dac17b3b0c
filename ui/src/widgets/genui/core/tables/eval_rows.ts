// Evaluation cases shared by the Vitest tables and the engine check in the
// program's web view: expressions with the clean value of `x = <expr>`, and
// whole programs whose tree, visible errors and state the engines must agree on.
export const EXPRESSION_ROWS: [string, unknown][] = [
  ["1 / 0", null],
  ["0 / 0", null],
  ["2 ** 2000", null],
  ['"a" + null', "a"],
  ['1 + "2"', "12"],
  ['[1, 2] + ""', "1,2"],
  ['[1, [2, null], true] + "|"', "1,2,,true|"],
  ['{a: 1} + ""', '{"a":1}'],
  ['0.1 + 0.2 + ""', "0.3"],
  ["true + 1", null],
  ['"10" < "9"', true],
  ['"b" >= "a"', true],
  ['1 < "2"', null],
  ["[1] == [1]", true],
  ["[1, 2] == [1]", false],
  ["{a: 1, b: 2} == {b: 2, a: 1}", true],
  ["{a: 1} == {a: 1, b: null}", false],
  ["[1] != [2]", true],
  ['0 || "x"', "x"],
  ['"" && 1', ""],
  ["[] && 7", 7],
  ['!""', true],
  ["![]", false],
  ["!{}", false],
  ['-"3"', null],
  ["-3", -3],
  ["7 % 3", 1],
  ["[5, 6, 7][1.5]", null],
  ["[5, 6, 7][2]", 7],
  ["[5, 6, 7][3]", null],
  ["[5, 6, 7][-1]", null],
  ['{"__proto__": 1}.__proto__', 1],
  ['{a: 1}["__proto__"]', null],
  ["{a: 1}.constructor", null],
  ['{a: 1}["toString"]', null],
  ["[].constructor", null],
  ['"abc".length', 3],
  ["[1, 2].length", 2],
  ["{length: 9}.length", 9],
  ["{a: 1}.length", null],
  ["{a: 1, a: 2}.a", 2],
  ["1 ? 2 : 3", 2],
  ["null ? 2 : 3", 3],
  ["map([1, 2, 3], x => x * 2)", [2, 4, 6]],
  [
    "map([1, 2], x => map([10, 20], y => x + y))",
    [
      [11, 21],
      [12, 22],
    ],
  ],
  ["filter([1, 2, 3, 4], y => y % 2 == 0)", [2, 4]],
  ["1 / 3", 0.333333333333],
  ["[1..4]", [1, 2, 3, 4]],
  ["x => x", null],
  ["Card([])", null],
];

const chain = (n: number, line: (i: number) => string) => Array.from({ length: n }, (_, i) => line(i + 1)).join("\n");

// Programs run with a clock that never moves, so only steps, points and nodes
// end them; each with the type of its root node.
export const PROGRAM_ROWS: [string, string][] = [
  [
    '$n = 3\nb = Button("加", Action([@Set($n, $n + 1)]))\nroot = Card([b, Text("共 " + $n + " 个")], title: "计数")',
    "Card",
  ],
  [
    'rows = [{"名字": "猫", "年龄": 3}, {"年龄": 0.1 + 0.2, "名字": "狗"}]\nroot = Table(["名字", "年龄"], rows)',
    "Table",
  ],
  ['root = Tabs([{title: "甲", content: "文字"}, ["乙", [Text("a"), 1]]])', "Tabs"],
  [
    'x = [3, 1, 2]\nroot = Stack([Text(sort(x) + ""), Text(fmt.num(1 / 3, 4)), Text("b" < "a" ? "是" : "否")])',
    "Stack",
  ],
  ['root = Quiz("几？", ["甲", "乙", "丙"], "Z")', "Quiz"],
  ["x = map(range(0, 5000), x => range(0, 5000))\nroot = Text(len(x))", "Error"],
  ['a0 = "abcdefgh"\n' + chain(30, (i) => `a${i} = a${i - 1} + a${i - 1}`) + '\nroot = Text("x")', "Error"],
  [`root = Stack([${Array(299).fill('Text("a")').join(", ")}])`, "Stack"],
  [`root = Stack([${Array(300).fill('Text("a")').join(", ")}])`, "Error"],
];
