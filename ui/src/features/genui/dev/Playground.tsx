// A page for trying block programs by hand and for the browser tests: the
// source, whether the reply is complete, what the parser made of it, and the
// program after correction and preset expansion with its notes and errors.
// Development builds only (/#dev-genui); later stages of the block pipeline
// add their output here.
import { useMemo, useState } from "react";
import { Page, SwitchRow } from "../../../kit";
import { check_block, parse_block, print_node, print_string, type Statement } from "../core";
import "./playground.css";

const SAMPLE = `$n = 3
items = [1..$n]
root = Card([Text("共 " + len(items) + " 项")], title: "示例")
fallback: "一张示例卡片"`;

const show_statement = (s: Statement) =>
  `${String(s.line).padStart(3)}  ${s.kind === "state" ? "$" : ""}${s.name} = ${print_node(s.expr)}`;

export function Playground() {
  const [source, setSource] = useState(SAMPLE);
  const [final, setFinal] = useState(true);
  const parsed = useMemo(() => parse_block(source, final), [source, final]);
  const checked = useMemo(() => check_block(parsed), [parsed]);
  const corrected = [
    ...(checked.fallback === null ? [] : [`fallback: ${print_string(checked.fallback)}`]),
    ...checked.statements.map(show_statement),
  ].join("\n");
  return (
    <Page title="界面块试验台" subtitle="输入一段界面块程序，看解析的结果" width={960}>
      <div className="genui-playground">
        <textarea
          className="genui-source"
          aria-label="界面块源码"
          spellCheck={false}
          value={source}
          onChange={(e) => setSource(e.target.value)}
        />
        <SwitchRow name="回复已写完" subtitle="关掉时按回复还在生成来解析" on={final} onChange={setFinal} />
        <pre className="genui-result" aria-label="解析结果">
          {JSON.stringify(parsed, null, 2)}
        </pre>
        <h3 className="genui-heading">改正后的语句</h3>
        <pre className="genui-result" aria-label="改正后的语句">
          {corrected}
        </pre>
        <h3 className="genui-heading">提示和错误</h3>
        <ol className="genui-list" aria-label="提示和错误">
          {checked.list.map((e, i) => (
            <li key={i}>
              第 {e.line} 行：{e.message}
            </li>
          ))}
        </ol>
      </div>
    </Page>
  );
}
