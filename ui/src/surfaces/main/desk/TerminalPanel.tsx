// The right panel's read-only "终端" page: the commands run in the cloud for this chat.
import { useLayoutEffect, useRef } from "react";
import { useQuery } from "@tanstack/react-query";
import { terminalQuery, type Json } from "../../../api";
import { PanelFrame } from "./PanelFrame";

function trimBlankLines(text: string): string {
  return text.replace(/^(\s*\n)+/, "").replace(/(\n\s*)+$/, "");
}

export function TerminalPanel({ folder, onClose }: { folder: string | null; onClose: () => void }) {
  const list = useQuery(terminalQuery(folder));
  const items = (list.data ?? []) as Json[];
  const body = useRef<HTMLDivElement>(null);
  const today = new Date().toDateString();
  const todayCount = items.filter(
    (i) => typeof i.at === "number" && new Date(i.at * 1000).toDateString() === today,
  ).length;
  useLayoutEffect(() => {
    const el = body.current?.parentElement;
    if (el && el.scrollHeight - el.scrollTop - el.clientHeight <= 8 + 400) el.scrollTop = el.scrollHeight;
  }, [items.length]);
  return (
    <PanelFrame
      name="终端"
      subtitle={todayCount > 0 ? `今天 ${todayCount} 条` : `${items.length} 条`}
      footer="只读：Tovix、帮手、定时在云端跑过的命令。"
      onClose={onClose}
    >
      <div ref={body} className="term">
        {list.isError && !list.data && <p role="alert">{list.error.message}</p>}
        {list.data && items.length === 0 && <p className="c-muted">这条对话里还没跑过命令。</p>}
        {items.map((i, n) => (
          <div key={String(i.id ?? n)} className="term-entry">
            <div className="term-cmd">
              <span>$</span> {String(i.command ?? "")}
            </div>
            <div className="term-meta c-muted">
              {[
                i.who,
                "云端",
                typeof i.at === "number"
                  ? new Date(i.at * 1000).toLocaleTimeString("zh-CN", { hour: "2-digit", minute: "2-digit" })
                  : "",
              ]
                .filter(Boolean)
                .join(" · ")}
            </div>
            <pre className={i.ok === false ? "term-out c-danger" : "term-out"}>
              {trimBlankLines(String(i.output ?? ""))}
            </pre>
          </div>
        ))}
      </div>
    </PanelFrame>
  );
}
