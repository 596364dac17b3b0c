// Folds and unfolds the sidebar; while folded, a new chat is offered beside it.
import { IconButton } from "../../../kit";
import { nav, useNav } from "../../../nav";

export function SidebarToggle() {
  const collapsed = useNav((s) => s.collapsed);
  const label = collapsed ? "展开侧栏" : "收起侧栏";
  return (
    <div className="side-toggle">
      <IconButton icon="sidebar.left" label={label} title={`${label} Ctrl+\\`} onClick={() => nav.toggleSidebar()} />
      {collapsed && (
        <>
          <span className="side-divider" />
          <IconButton icon="square.and.pencil" label="新对话" title="新对话 Ctrl+N" onClick={() => nav.newChat()} />
        </>
      )}
    </div>
  );
}
