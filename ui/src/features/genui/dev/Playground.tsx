// A page for trying block programs by hand and for the browser tests: the
// source, whether the reply is complete, and what the parser made of it.
// Development builds only (/#dev-genui); later stages of the block pipeline
// add their output here.
import { useMemo, useState } from "react";
import { Page, SwitchRow } from "../../../kit";
import { parse_block } from "../core";
import "./playground.css";

const SAMPLE = `$n = 3
items = [1..$n]
root = Card([Text("共 " + len(items) + " 项")], title: "示例")
fallback: "一张示例卡片"`;

export function Playground() {
  const [source, setSource] = useState(SAMPLE);
  const [final, setFinal] = useState(true);
  const parsed = useMemo(() => parse_block(source, final), [source, final]);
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
      </div>
    </Page>
  );
}
