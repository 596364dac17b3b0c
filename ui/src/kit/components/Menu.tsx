import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Icon, type IconName } from "./Icon";
import { useOverlay } from "../layers/overlay";
import { useEscape } from "../layers/escape";
import { rememberOpener } from "../layers/focus";

export interface MenuItem {
  label: string;
  icon?: IconName;
  hint?: string;
  danger?: boolean;
  disabled?: boolean;
  checked?: boolean;
  onClick?: () => void;
}

export type MenuEntry = MenuItem | "-";

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface MenuPlacement {
  align?: "start" | "end";
  above?: boolean;
}

const MARGIN = 8;
const GAP = 4;

// Where a menu of the given size opens next to its anchor in a window of the given size.
export function placeMenu(
  anchor: Rect,
  menu: { width: number; height: number },
  win: { width: number; height: number },
  opts: MenuPlacement = {},
): { left: number; top: number } {
  let left = opts.align === "end" ? anchor.right - menu.width : anchor.left;
  let top = opts.above ? anchor.top - menu.height - GAP : anchor.bottom + GAP;
  left = Math.max(MARGIN, Math.min(left, win.width - menu.width - MARGIN));
  if (top + menu.height > win.height - MARGIN) top = anchor.top - menu.height - GAP;
  return { left, top: Math.max(MARGIN, top) };
}

// The attributes of a trigger that opens a menu.
export function menuButtonProps(open: boolean): { "aria-haspopup": "menu"; "aria-expanded": boolean } {
  return { "aria-haspopup": "menu", "aria-expanded": open };
}

export interface MenuProps extends MenuPlacement {
  anchor: Element | Rect;
  items: readonly MenuEntry[];
  onClose: () => void;
  head?: ReactNode;
  label?: string;
}

function rectOf(anchor: Element | Rect): Rect {
  return anchor instanceof Element ? anchor.getBoundingClientRect() : anchor;
}

// A menu drawn in a layer over the page. Mount it while it is open.
export function Menu({ anchor, items, onClose, head, label, align, above }: MenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useOverlay();
  useEscape(onClose);

  useLayoutEffect(() => {
    const el = ref.current!;
    const restore = rememberOpener(el);
    const box = el.getBoundingClientRect();
    const at = placeMenu(
      rectOf(anchor),
      { width: box.width, height: box.height },
      { width: window.innerWidth, height: window.innerHeight },
      { align, above },
    );
    // Placed and shown before the focus moves in: a hidden element takes no focus.
    Object.assign(el.style, { left: `${at.left}px`, top: `${at.top}px`, visibility: "visible" });
    setPos(at);
    el.querySelector<HTMLElement>('[role^="menuitem"]:not([aria-disabled="true"])')?.focus();
    return restore;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the anchor and placement are read once, when the menu opens
  }, []);

  const latestClose = useRef(onClose);
  latestClose.current = onClose;
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      if (ref.current && e.target instanceof Node && !ref.current.contains(e.target)) latestClose.current();
    };
    const onBlur = () => latestClose.current();
    // Start listening after the click that opened the menu has finished.
    const start = setTimeout(() => document.addEventListener("pointerdown", onPress, true), 0);
    window.addEventListener("blur", onBlur);
    return () => {
      clearTimeout(start);
      document.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("blur", onBlur);
    };
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    const all = Array.from(
      ref.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]:not([aria-disabled="true"])') ?? [],
    );
    if (e.key === "Tab") {
      e.preventDefault();
      onClose();
      return;
    }
    if (!all.length) return;
    const at = all.indexOf(document.activeElement as HTMLElement);
    let next = -1;
    if (e.key === "ArrowDown") next = (at + 1) % all.length;
    else if (e.key === "ArrowUp") next = at <= 0 ? all.length - 1 : at - 1;
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = all.length - 1;
    else return;
    e.preventDefault();
    all[next].focus();
  };

  const choose = (item: MenuItem) => {
    if (item.disabled) return;
    onClose();
    item.onClick?.();
  };

  return createPortal(
    <div
      ref={ref}
      className="menu"
      role="menu"
      aria-label={label}
      data-layer="menu"
      onKeyDown={onKeyDown}
      style={pos ? { left: pos.left, top: pos.top } : { left: 0, top: 0, visibility: "hidden" }}
    >
      {head !== undefined && (
        <>
          <div className="menu-head f-caption c-muted">{head}</div>
          <div className="menu-sep" role="separator" />
        </>
      )}
      {items.map((item, i) =>
        item === "-" ? (
          <div key={i} className="menu-sep" role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            tabIndex={-1}
            role={item.checked === undefined ? "menuitem" : "menuitemradio"}
            aria-checked={item.checked === undefined ? undefined : item.checked}
            aria-disabled={item.disabled || undefined}
            className={["menu-item", item.danger && "danger"].filter(Boolean).join(" ")}
            onClick={() => choose(item)}
          >
            <span className="menu-icon">
              {item.checked !== undefined
                ? item.checked && <Icon name="checkmark" />
                : item.icon && <Icon name={item.icon} />}
            </span>
            <span className="menu-label">{item.label}</span>
            {item.hint && <kbd className="menu-hint">{item.hint}</kbd>}
          </button>
        ),
      )}
    </div>,
    document.body,
  );
}
