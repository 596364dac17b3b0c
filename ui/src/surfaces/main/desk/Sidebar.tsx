// The resizable sidebar with the chat list; the width is kept and a double click restores the default.
import { useState, type PointerEvent as ReactPointerEvent } from "react";
import { useNav } from "../../../nav";
import { clampSidebar, readSidebarWidth, saveSidebarWidth, SIDEBAR_DEFAULT } from "./sizes";
import { ChatList } from "../../../features/sidebar";
import { SidebarToggle } from "./SidebarToggle";

export function Sidebar() {
  const collapsed = useNav((s) => s.collapsed);
  const [width, setWidth] = useState(readSidebarWidth);
  const [dragging, setDragging] = useState(false);
  const start = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const x0 = e.clientX;
    const w0 = width;
    let w = w0;
    setDragging(true);
    document.body.classList.add("side-dragging");
    const move = (ev: PointerEvent) => {
      w = clampSidebar(w0 + ev.clientX - x0);
      setWidth(w);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      document.body.classList.remove("side-dragging");
      setDragging(false);
      saveSidebarWidth(w);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <>
      <nav
        className={dragging ? "sidebar dragging" : "sidebar"}
        style={{ width: collapsed ? 0 : width }}
        aria-label="对话列表"
        hidden={collapsed}
      >
        <div className="sidebar-band drag" />
        <SidebarToggle />
        <ChatList />
      </nav>
      {!collapsed && (
        <div
          className="side-handle"
          role="separator"
          aria-orientation="vertical"
          aria-label="拖动调整侧栏宽度，双击回到默认"
          aria-valuenow={width}
          onPointerDown={start}
          onDoubleClick={() => {
            setWidth(SIDEBAR_DEFAULT);
            saveSidebarWidth(SIDEBAR_DEFAULT);
          }}
        />
      )}
    </>
  );
}
