// Minimise, maximise/restore and close for frameless windows. The Windows
// caption glyphs are not on Linux; the icon set's equivalents stand in.
import { useEffect, useState } from "react";
import { command, inApp } from "../../bridge/native";
import { Icon } from "./Icon";
import { Minus, Square, Copy } from "lucide-react";

export function CaptionButtons({ shown = inApp }: { shown?: boolean }) {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!shown) return;
    let live = true;
    const read = () =>
      void command("plugin:window|is_maximized", {}, false).then(
        (m) => live && setMaximized(Boolean(m)),
        () => {},
      );
    read();
    window.addEventListener("resize", read);
    return () => {
      live = false;
      window.removeEventListener("resize", read);
    };
  }, [shown]);
  if (!shown) return null;
  const run = (op: "minimize" | "toggle_maximize" | "close") => void command(`plugin:window|${op}`, {}).catch(() => {});
  const Max = maximized ? Copy : Square;
  return (
    <div className="caption-buttons">
      <button
        type="button"
        tabIndex={-1}
        className="caption-btn"
        aria-label="最小化"
        title="最小化"
        onClick={() => run("minimize")}
      >
        <Minus aria-hidden="true" size={14} strokeWidth={1.2} />
      </button>
      <button
        type="button"
        tabIndex={-1}
        className="caption-btn"
        aria-label={maximized ? "还原" : "最大化"}
        title={maximized ? "还原" : "最大化"}
        onClick={() => run("toggle_maximize")}
      >
        <Max aria-hidden="true" size={12} strokeWidth={1.2} />
      </button>
      <button
        type="button"
        tabIndex={-1}
        className="caption-btn close"
        aria-label="关闭"
        title="关闭（Tovix 在托盘里接着跑）"
        onClick={() => run("close")}
      >
        <Icon name="xmark" size={14} stroke={1.2} />
      </button>
    </div>
  );
}
