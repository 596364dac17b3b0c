// A page for trying block programs by hand and for the browser tests: the
// source, whether the reply is complete, what the parser made of it, the
// program after correction and preset expansion with its notes and errors,
// and the evaluated program: its tree, state, effects and the errors a user
// would see, with a box to set a state variable and a button per registered
// action (fired as if the user had tapped). An edit recompiles with the
// previous state, as the block host does. Development builds only (/#dev-genui).
import { useMemo, useRef, useState } from "react";
import { Button, Page, SwitchRow, TextField } from "../../../kit";
import {
  check_block,
  compile_block,
  fire_action,
  parse_block,
  print_node,
  print_string,
  set_state,
  state_snapshot,
  take_effects,
  visible_errors,
  type Effect,
  type Statement,
  type UiProgram,
} from "../core";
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
  // Recompiled on every edit with the previous program's state, as the block host does.
  const last = useRef<UiProgram | null>(null);
  const compiled = useMemo(() => {
    const program = compile_block(source, final, last.current ? state_snapshot(last.current) : {});
    last.current = program;
    return { program, started: take_effects(program) };
  }, [source, final]);
  const { program } = compiled;
  // Inputs and actions change the program in place; the log of their effects redraws the page.
  const [log, setLog] = useState<{ program: UiProgram; effects: Effect[] }>({ program, effects: [] });
  const effects = [...compiled.started, ...(log.program === program ? log.effects : [])];
  const after = (more: Effect[]) =>
    setLog((l) => ({
      program,
      effects: [...(l.program === program ? l.effects : []), ...more, ...take_effects(program)],
    }));
  const [variable, setVariable] = useState("");
  const [text, setText] = useState("");
  const declared = [...program.declared];
  const target = declared.includes(variable) ? variable : (declared[0] ?? "");
  const store = () => {
    let value: unknown = text;
    try {
      value = JSON.parse(text);
    } catch {
      // not JSON: the text itself
    }
    set_state(program, target, value);
    after([]);
  };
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
        <h3 className="genui-heading">用户看到的错误</h3>
        <ol className="genui-list" aria-label="用户看到的错误">
          {visible_errors(program).map((e, i) => (
            <li key={i}>
              第 {e.line} 行：{e.message}
            </li>
          ))}
        </ol>
        <h3 className="genui-heading">状态</h3>
        <pre className="genui-result" aria-label="状态">
          {JSON.stringify(state_snapshot(program), null, 2)}
        </pre>
        {declared.length > 0 && (
          <div className="genui-row">
            <select
              className="field genui-select"
              aria-label="状态变量"
              value={target}
              onChange={(e) => setVariable(e.target.value)}
            >
              {declared.map((name) => (
                <option key={name} value={name}>
                  ${name}
                </option>
              ))}
            </select>
            <TextField label="新值（JSON 或文字）" mono value={text} onChange={setText} onSubmit={store} />
            <Button kind="secondary" onClick={store}>
              改状态
            </Button>
          </div>
        )}
        {program.actions.size > 0 && (
          <div className="genui-row" role="group" aria-label="动作">
            {[...program.actions.keys()].map((id) => (
              <Button key={id} kind="secondary" small onClick={() => after(fire_action(program, id, null, true))}>
                {id}
              </Button>
            ))}
          </div>
        )}
        <h3 className="genui-heading">交给宿主的效果</h3>
        <pre className="genui-result" aria-label="效果">
          {JSON.stringify(effects, null, 2)}
        </pre>
        <h3 className="genui-heading">界面树</h3>
        <pre className="genui-result" aria-label="界面树">
          {JSON.stringify(program.tree, null, 2)}
        </pre>
      </div>
    </Page>
  );
}
