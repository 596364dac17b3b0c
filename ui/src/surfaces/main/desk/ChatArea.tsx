// The chat page with the resizable right panel beside it.
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { Icon, IconButton, useEscape, type MenuEntry } from "../../../kit";
import { ChatPage, type ChatMenuProps } from "../../../features/chat/ChatPage";
import { nav, navigate, useNav } from "../../../nav";
import { deskWidths, DRAG_START_PX, readSplit, releaseShare, saveSplit } from "./sizes";
import { useChatMenuEntries } from "../../../features/sidebar";
import { openFolderSettings } from "../../../widgets/folders/open";
import { FilesPanelFrame } from "./FilesPanelFrame";
import { PanelFrame } from "./PanelFrame";
import { TerminalPanel } from "./TerminalPanel";
import { WebPanelFrame } from "./WebPanelFrame";
import { on } from "../../../lib/events";

export const PANELS = [
  { id: "files", label: "文件", icon: "folder" },
  { id: "web", label: "网页", icon: "globe" },
  { id: "term", label: "终端", icon: "terminal" },
] as const;

function useWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [w, setW] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setW(el.clientWidth);
    const ro = new ResizeObserver(() => setW(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return w;
}

// The open chat's own entries in its title menu: the chat list's menu.
function HeaderChatMenu({ chat, children }: ChatMenuProps) {
  return children(useChatMenuEntries(chat ? { ...chat, channel: chat.channel !== null } : null));
}

export function ChatArea() {
  const panel = useNav((s) => s.panel);
  const folded = useNav((s) => s.rightCollapsed);
  const folder = useNav((s) => s.projectId);
  const area = useRef<HTMLDivElement>(null);
  const total = useWidth(area);
  const [split, setSplit] = useState(readSplit);
  const [dragging, setDragging] = useState(false);
  const dragRef = useRef<{ cancel: () => void } | null>(null);
  const open = panel !== null && PANELS.some((p) => p.id === panel);
  const widths = deskWidths(total, { panel: open, folded, stage: false, split });
  const shown = open && !folded && widths.side > 0;

  // Escape closes an unfolded open panel, unless a drag is under way (which it cancels).
  useEscape(() => {
    if (dragRef.current) dragRef.current.cancel();
    else nav.closePanel();
  }, shown);

  useEffect(
    () =>
      on("toggle-right", () => {
        if (open) navigate((s: { rightCollapsed: boolean }) => ({ rightCollapsed: !s.rightCollapsed }));
      }),
    [open],
  );

  const startDrag = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || !area.current) return;
    e.preventDefault();
    const left = area.current.getBoundingClientRect().left;
    const x0 = e.clientX;
    const old = split;
    let share = old;
    let moving = false;
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      dragRef.current = null;
      setDragging(false);
    };
    const move = (ev: PointerEvent) => {
      if (!moving && Math.abs(ev.clientX - x0) < DRAG_START_PX) return;
      moving = true;
      setDragging(true);
      share = (ev.clientX - left) / total;
      setSplit(Math.min(0.95, Math.max(0.05, share)));
    };
    const up = () => {
      stop();
      if (!moving) return;
      const end = releaseShare(share, total);
      if (end.close) {
        setSplit(old);
        nav.closePanel();
        return;
      }
      setSplit(end.share);
      saveSplit(end.share);
    };
    dragRef.current = {
      cancel: () => {
        stop();
        setSplit(old);
      },
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <div ref={area} className={dragging ? "chat-area dragging" : "chat-area"}>
      <div className="chat-column" style={{ width: widths.main }}>
        <ChatPage
          panels={panelEntries(panel)}
          ChatMenu={HeaderChatMenu}
          onFolderSettings={(id) => openFolderSettings(id)}
        />
      </div>
      {shown && (
        <>
          <div
            className="panel-handle"
            role="separator"
            aria-orientation="vertical"
            aria-label="拖动调整面板宽度，双击对半分"
            onPointerDown={startDrag}
            onDoubleClick={() => {
              setSplit(0.5);
              saveSplit(0.5);
            }}
          />
          <div className="right-panel" style={{ width: widths.side }}>
            <IconButton
              className="wp-fold"
              icon="chevron.right"
              label="收起右栏"
              title="收起右栏 Ctrl+Alt+\"
              onClick={() => navigate({ rightCollapsed: true })}
            />
            {panel === "term" ? (
              <TerminalPanel folder={folder} onClose={() => nav.closePanel()} />
            ) : panel === "web" ? (
              <WebPanelFrame onClose={() => nav.closePanel()} />
            ) : panel === "files" ? (
              <FilesPanelFrame key={folder} folder={folder} onClose={() => nav.closePanel()} />
            ) : (
              <PanelFrame name={PANELS.find((p) => p.id === panel)!.label} onClose={() => nav.closePanel()}>
                <p className="c-muted">{PANELS.find((p) => p.id === panel)!.label}</p>
              </PanelFrame>
            )}
          </div>
        </>
      )}
      {open && folded && (
        <button
          type="button"
          className="wp-unfold ring"
          title="展开右栏 Ctrl+Alt+\"
          aria-label="展开右栏"
          aria-keyshortcuts="Control+Alt+\"
          onClick={() => navigate({ rightCollapsed: false })}
        >
          <Icon name="chevron.left" />
        </button>
      )}
    </div>
  );
}

// The right panels as entries of the chat page's title menu.
function panelEntries(panel: string | null): MenuEntry[] {
  return PANELS.map((p) => ({
    label: p.id === "files" ? "这条对话的文件" : p.label,
    icon: p.icon,
    checked: panel === p.id,
    onClick: () => (panel === p.id ? nav.closePanel() : nav.openPanel(p.id)),
  }));
}
