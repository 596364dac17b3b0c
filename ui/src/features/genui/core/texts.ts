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
