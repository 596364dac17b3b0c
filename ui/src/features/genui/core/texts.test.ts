// @vitest-environment node
// Every user text of the core against its wording, written out here once
// more, so that a slip in texts.ts cannot hide behind the tables that use it.
import { expect, it } from "vitest";
import { T, TOO_BIG, unsupportedZone } from "./texts";

it.each([
  [T.unterminatedString, '字符串没有结束，缺少结尾的 "'],
  [T.badEscape("q"), '不认识的转义 \\q，只支持 \\n \\t \\" \\\\'],
  [T.wrongQuotes, '字符串要用英文双引号 "，不要用单引号或中文引号'],
  [T.dollarWithoutName, "$ 后面要跟变量名"],
  [T.unknownChar("#"), "不认识的符号「#」，请用英文标点"],
  [T.missing(T.ternaryColon, "c"), "三元表达式缺少 :，这里是「c」"],
  [T.missing(T.indexBracket, "2"), "下标缺少 ]，这里是「2」"],
  [T.missing(T.parenClose, "结尾"), "括号缺少 )，这里是「结尾」"],
  [T.missing(T.rangeBracket, ","), "区间缺少 ]，这里是「,」"],
  [T.missing(T.objectColon("a"), "1"), "对象的键「a」后面缺少 :，这里是「1」"],
  [T.missing(T.actionList, "@"), "Action 的参数要写成 [步骤, …]，这里是「@」"],
  [T.missing(T.stepParen("Set"), "$i"), "@Set 后面要跟 (，这里是「$i」"],
  [T.missing(T.actionClose, "]"), "Action 缺少 )，这里是「]」"],
  [T.leftover("y"), "这里多了「y」，一行只能写一条语句"],
  [T.dotName, ". 后面要跟字段名"],
  [T.unfinished, "表达式没写完"],
  [T.stepOutside, "@步骤只能写在 Action([…]) 里面"],
  [T.misplaced(")"), "这里不该出现「)」"],
  [T.dottedBlock("Ui.Card"), "组件名不能带点：Ui.Card"],
  [T.listOpen("]"), "括号缺少 ]"],
  [T.namedArgument("digits"), "函数不支持命名参数「digits:」，按顺序写值"],
  [T.argumentComma('"…"'), '参数之间缺少逗号，这里是「"…"」'],
  [T.objectOpen, "对象缺少 }"],
  [T.objectKey("1"), "对象的键要写名字或字符串，这里是「1」"],
  [T.entryComma("b"), "对象的字段之间缺少逗号，这里是「b」"],
  [T.stepAt("Set"), "Action 里每一步要以 @ 开头（@Set @Ask @Do @Open @Query），这里是「Set」"],
  [T.unknownStep("Foo"), "不认识的步骤 @Foo，只有 @Set @Ask @Do @Open @Query"],
  [T.stepComma("@"), "步骤之间缺少逗号，这里是「@」"],
  [T.badHead, '看不懂这一行，语句要写成「名字 = 表达式」或「$变量 = 值」或「fallback: "文字"」'],
  [T.badFallback, 'fallback 要写成一个字符串，如 fallback: "一句话说明这块界面"'],
  [T.bracketBeforeStatement, "括号没有关上，下一行已经是新的语句了"],
  [T.bracketOpen, "括号没有关上"],
  [T.endToken, "结尾"],
  [TOO_BIG, "这块界面太大了"],
  [unsupportedZone("Europe/Paris"), "不支持的时区：Europe/Paris"],
])("%s", (text, wording) => expect(text).toBe(wording));
