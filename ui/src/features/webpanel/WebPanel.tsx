// The right panel's web page: an address bar over an empty box, which the
// program covers with its own browser view. The page keeps the view placed
// over the box and shows what the view reports.
import { useEffect, useRef, useState } from "react";
import { command, inApp, setPanelWanted } from "../../bridge/native";
import { IconButton } from "../../kit";
import { webAddress } from "../../lib/address";
import { useNav } from "../../nav";
import { setWebState, takePending, useWebState } from "../../widgets/webpanel/store";
import "./webpanel.css";
import { on } from "../../lib/events";

export const PLACE_AGAIN_MS = 350;
export const WEB_FOOTER = "你电脑上的浏览器，走你自己的网。Tovix 要给你看的网页也在这里开。";

type Rect = { x: number; y: number; w: number; h: number };

function rectOf(el: HTMLElement): Rect {
  const r = el.getBoundingClientRect();
  return { x: r.left, y: r.top, w: r.width, h: r.height };
}

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === "string" ? e : String(e);
}

export function WebPanel() {
  const web = useWebState();
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const collapsed = useNav((s) => s.collapsed);

  async function open(url: string): Promise<void> {
    const el = box.current;
    if (!el) return;
    setWebState({ refused: null, target: null });
    try {
      await command("web_open", { url, rect: rectOf(el) });
    } catch (e) {
      setWebState({ refused: errorText(e) });
    }
    setPanelWanted(true);
  }

  // Wanted while mounted; takes the pending address now and on each later open.
  useEffect(() => {
    if (!inApp) return;
    setPanelWanted(true);
    const take = () => {
      const url = takePending();
      if (url) void open(url);
    };
    take();
    const stop = on("web-open", take);
    return () => {
      stop();
      setPanelWanted(false);
    };
  }, []);

  // Placed at once on every change of the box, the window or the sidebar, and
  // again once things have settled.
  useEffect(() => {
    const el = box.current;
    if (!inApp || !el) return;
    let again: ReturnType<typeof setTimeout> | undefined;
    const place = () => {
      void command("web_place", { rect: rectOf(el) }).catch(() => {});
      clearTimeout(again);
      again = setTimeout(() => void command("web_place", { rect: rectOf(el) }).catch(() => {}), PLACE_AGAIN_MS);
    };
    const ro = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    ro?.observe(el);
    window.addEventListener("resize", place);
    place();
    return () => {
      ro?.disconnect();
      window.removeEventListener("resize", place);
      clearTimeout(again);
    };
  }, [collapsed]);

  const go = (action: "back" | "forward" | "reload") => void command("web_nav", { action }).catch(() => {});
  const noPage = !web.url;

  return (
    <div className="webpanel">
      <div className="web-bar">
        <IconButton icon="chevron.left" label="后退" disabled={noPage} onClick={() => go("back")} />
        <IconButton icon="chevron.right" label="前进" disabled={noPage} onClick={() => go("forward")} />
        <IconButton icon="arrow.clockwise" label="刷新" disabled={noPage} onClick={() => go("reload")} />
        <input
          ref={field}
          className="field web-address ring"
          aria-label="网址"
          placeholder="输入网址，或者搜点什么"
          disabled={!inApp}
          value={editing ?? web.url}
          onFocus={() => setEditing(web.url)}
          onBlur={() => setEditing(null)}
          onChange={(e) => setEditing(e.target.value)}
          onKeyDown={(e) => {
            if (e.nativeEvent.isComposing || e.keyCode === 229) return;
            if (e.key === "Enter") {
              e.preventDefault();
              const url = webAddress(editing ?? "");
              field.current?.blur();
              if (url) void open(url);
            } else if (e.key === "Escape") {
              e.preventDefault();
              e.stopPropagation();
              field.current?.blur();
            }
          }}
        />
        {web.loading && <span className="web-spinner" role="status" aria-label="正在打开" />}
      </div>
      {web.refused && (
        <p className="web-refused c-danger" role="alert">
          {web.refused}
        </p>
      )}
      <div ref={box} className="web-box">
        {!inApp ? (
          <p className="c-muted">本机浏览器只在 App 里有</p>
        ) : (
          noPage && <p className="c-muted">输个网址，或者在对话里点 Tovix 给的链接。</p>
        )}
      </div>
    </div>
  );
}
