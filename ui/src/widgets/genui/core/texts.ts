// Every text of the block core that can reach the user, compared verbatim by the tests.

// A budget failure: a program that would build more than the page may draw
// (also used for nesting too deep to parse).
export const TOO_BIG = "这块界面太大了";

export const unsupportedZone = (zone: string) => `不支持的时区：${zone}`;

// Parse errors. `token` is the display form of a token (see show_token).
export const T = {
  unterminatedString: '字符串没有结束，缺少结尾的 "',
  badEscape: (c: string) => `不认识的转义 \\${c}，只支持 \\n \\t \\" \\\\`,
  wrongQuotes: '字符串要用英文双引号 "，不要用单引号或中文引号',
  dollarWithoutName: "$ 后面要跟变量名",
  unknownChar: (c: string) => `不认识的符号「${c}」，请用英文标点`,
  missing: (what: string, token: string) => `${what}，这里是「${token}」`,
  ternaryColon: "三元表达式缺少 :",
  indexBracket: "下标缺少 ]",
  parenClose: "括号缺少 )",
  rangeBracket: "区间缺少 ]",
  objectColon: (key: string) => `对象的键「${key}」后面缺少 :`,
  actionList: "Action 的参数要写成 [步骤, …]",
  stepParen: (step: string) => `@${step} 后面要跟 (`,
  actionClose: "Action 缺少 )",
  leftover: (token: string) => `这里多了「${token}」，一行只能写一条语句`,
  dotName: ". 后面要跟字段名",
  unfinished: "表达式没写完",
  stepOutside: "@步骤只能写在 Action([…]) 里面",
  misplaced: (token: string) => `这里不该出现「${token}」`,
  dottedBlock: (name: string) => `组件名不能带点：${name}`,
  listOpen: (closing: string) => `括号缺少 ${closing}`,
  namedArgument: (name: string) => `函数不支持命名参数「${name}:」，按顺序写值`,
  argumentComma: (token: string) => `参数之间缺少逗号，这里是「${token}」`,
  objectOpen: "对象缺少 }",
  objectKey: (token: string) => `对象的键要写名字或字符串，这里是「${token}」`,
  entryComma: (token: string) => `对象的字段之间缺少逗号，这里是「${token}」`,
  stepAt: (token: string) => `Action 里每一步要以 @ 开头（@Set @Ask @Do @Open @Query），这里是「${token}」`,
  unknownStep: (name: string) => `不认识的步骤 @${name}，只有 @Set @Ask @Do @Open @Query`,
  stepComma: (token: string) => `步骤之间缺少逗号，这里是「${token}」`,
  badHead: '看不懂这一行，语句要写成「名字 = 表达式」或「$变量 = 值」或「fallback: "文字"」',
  badFallback: 'fallback 要写成一个字符串，如 fallback: "一句话说明这块界面"',
  bracketBeforeStatement: "括号没有关上，下一行已经是新的语句了",
  bracketOpen: "括号没有关上",
  endToken: "结尾",
};

// Correction notes, preset errors and static checks of a parsed program.
export const FIXED = "已自动改正：";
export const TYPE_WORDS: Readonly<Record<string, string>> = {
  number: "数字",
  string: "文字",
  color: "颜色（文字）",
  date: "日期（文字）",
  bool: "真假值",
  array: "数组",
  object: "对象",
  node: "组件",
  nodes: "组件列表",
  action: "动作",
  fn: "箭头函数（x => …）",
};
export const C = {
  renamed: (from: string, to: string) => `${from} → ${to}`,
  wrappedText: (prop: string, text: string) => `${prop} 里的文字「${text}」包成 Text`,
  wrappedItems: (prop: string) => `${prop} 里的文字包成 Text`,
  value: (prop: string, text: string, value: string | number) => `${prop}「${text}」→ ${value}`,
  params: (block: string, changes: string[]) => `${block} 的参数 ${changes.join("、")}`,
  removed: (block: string, keys: string[]) => `${block} 没有参数 ${keys.join("、")}，已去掉`,
  fallbackHeading: (text: string) => `没有 fallback，用了标题「${text}」`,
  fallbackText: (text: string) => `没有 fallback，用了第一段文字「${text}」`,
  rootAdded: (name: string) => `没有 root，用最后一个组件 ${name} 当 root`,
  unknownBlock: (name: string) => `不认识的组件 ${name}`,
  noProp: (block: string, key: string) => `${block} 没有参数 ${key}`,
  tooManyPositional: (block: string, count: number) => `${block} 的位置参数多了，最多 ${count} 个`,
  bindOnly: (block: string, prop: string) => `${block} 的 ${prop} 是绑定，bind 只能绑 $ 变量，如 ${prop}: $n`,
  wrongType: (block: string, prop: string, type: string) => `${block} 的 ${prop} 应该是${TYPE_WORDS[type]}`,
  notInEnum: (block: string, prop: string, values: readonly string[], text: string) =>
    `${block} 的 ${prop} 只能是 ${values.join(" / ")}，这里是「${text}」`,
  missingProp: (block: string, prop: string) => `${block} 缺少参数 ${prop}`,
  eventOutside: "$event 只能写在 Action([…]) 的步骤里，是用户点中的那一项",
  undefinedVar: (name: string) => `用到了没定义的状态变量 $${name}`,
  undefinedRef: (name: string) => `引用了没定义的名字 ${name}（要先定义再用）`,
  unknownFunction: (name: string) => `不认识的函数 ${name}`,
  setTarget: "@Set 的第一个参数要写成 $变量",
  setEvent: "$event 是点中的那一项，不能 @Set",
  eventState: "$event 是保留的名字（点中的那一项），状态变量换个名字",
  noRoot: "没有 root，最后要有一行 root = 要画的组件",
  choiceLiteral: (preset: string, prop: string, dflt: string) =>
    `${preset} 的 ${prop} 要直接写成文字，如 ${prop}: "${dflt}"`,
  badTemplate: (preset: string, message: string) => `现成组件 ${preset} 的模板写错了：${message}`,
  unknownSlot: (preset: string, slot: string) => `现成组件 ${preset} 的模板用了没登记的参数 {{${slot}}}`,
};

// Evaluation: failures of a running program and of tree building, and notes of actions.
export const E = {
  notDrawn: "这块界面没画出来",
  unknownFunction: (name: string) => `没有这个函数：${name}`,
  rootNotBlock: "root 要是一个组件",
  quizAnswer: (text: string) => `Quiz 的 answer 要写正确项的下标（从 0 起），这里是「${text}」`,
  noChartData: (block: string) => `${block} 没有数据：一条写 y，多条写 series`,
  itemShape: (block: string, prop: string) => `${block} 的 ${prop} 要写成 [[标题, 节点], …]`,
  itemTitle: (n: number) => `第 ${n} 项`,
  skipped: (step: string) => `${FIXED}@${step} 只在用户点按时生效，这里不是点出来的，这一步跳过了`,
  tooManyQueries: "查询太频繁，这次没取",
};
