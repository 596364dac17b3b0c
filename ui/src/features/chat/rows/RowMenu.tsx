// The right-click menu of a message: quote or copy the selection inside it,
// else the paragraph, list item, table cell, code block or text under the pointer.
import { useState, type MouseEvent } from "react";
import { Menu, showToast, type MenuEntry, type Rect } from "../../../kit";
import { ZWSP } from "../../../widgets/reply";

const PASSAGE = "p, li, td, th, pre, .msg-text";

const clean = (text: string) => text.replaceAll(ZWSP, "").trim();

// What the menu offers for a right click on `target`, or null when it does not open.
export function menuFor(target: Element): { whole: boolean; text: string } | null {
  if (target.closest("input, textarea, [contenteditable='true']")) return null;
  const msg = target.closest(".msg");
  if (!msg) return null;
  const sel = window.getSelection();
  if (sel && !sel.isCollapsed && sel.rangeCount > 0 && msg.contains(sel.getRangeAt(0).commonAncestorContainer)) {
    const text = clean(sel.toString());
    return text ? { whole: false, text } : null;
  }
  const passage = target.closest(PASSAGE);
  const text = passage && msg.contains(passage) ? clean(passage.textContent ?? "") : "";
  return text ? { whole: true, text } : null;
}

export function useRowMenu(onQuote: (text: string) => void) {
  const [open, setOpen] = useState<{ at: Rect; whole: boolean; text: string } | null>(null);
  const onContextMenu = (e: MouseEvent) => {
    const found = menuFor(e.target as Element);
    if (!found) return;
    e.preventDefault();
    setOpen({ at: { left: e.clientX, top: e.clientY, right: e.clientX, bottom: e.clientY }, ...found });
  };
  let menu = null;
  if (open) {
    const items: MenuEntry[] = [
      {
        label: open.whole ? "引用这一段" : "引用",
        icon: "quote.opening",
        onClick: () => {
          window.getSelection()?.removeAllRanges();
          onQuote(open.text);
        },
      },
      {
        label: open.whole ? "复制这一段" : "复制",
        icon: "doc.on.doc",
        onClick: () =>
          void navigator.clipboard?.writeText(open.text).then(
            () => showToast("已复制"),
            () => undefined,
          ),
      },
    ];
    menu = <Menu anchor={open.at} items={items} onClose={() => setOpen(null)} label="这条消息" />;
  }
  return { onContextMenu, menu };
}
