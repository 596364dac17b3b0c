import { useId, useLayoutEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useOverlay } from "../layers/overlay";
import { useEscape } from "../layers/escape";
import { rememberOpener } from "../layers/focus";

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

function visible(el: HTMLElement): boolean {
  if (el === document.activeElement) return true;
  // Engines without checkVisibility (the test DOM) count every element as shown.
  return typeof el.checkVisibility === "function" ? el.checkVisibility() : true;
}

// The focusable elements inside a container, in document order.
export function focusables(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.tabIndex !== -1 && visible(el),
  );
}

export interface DialogProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  width?: number;
  buttons?: ReactNode;
  nearTop?: boolean;
  onClose: () => void;
  children?: ReactNode;
  label?: string;
}

// A modal dialog over a scrim. Mount it while it is open.
export function Dialog({ title, subtitle, width = 420, buttons, nearTop, onClose, children, label }: DialogProps) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useOverlay();
  useEscape(onClose);

  useLayoutEffect(() => {
    const el = ref.current!;
    const restore = rememberOpener(el);
    if (!el.contains(document.activeElement)) (focusables(el)[0] ?? el).focus();
    return restore;
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Tab") return;
    const list = focusables(ref.current!);
    if (list.length === 0) {
      e.preventDefault();
      return;
    }
    const first = list[0];
    const last = list[list.length - 1];
    const at = document.activeElement;
    if (e.shiftKey && (at === first || at === ref.current)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && at === last) {
      e.preventDefault();
      first.focus();
    }
  };

  const onScrimDown = (e: MouseEvent) => {
    if (e.target === e.currentTarget) onClose();
  };

  return createPortal(
    <div className={nearTop ? "scrim near-top" : "scrim"} onMouseDown={onScrimDown}>
      <div
        ref={ref}
        className="dialog"
        data-layer="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
        aria-label={title ? undefined : label}
        tabIndex={-1}
        style={{ width }}
        onKeyDown={onKeyDown}
      >
        {title && (
          <h2 id={titleId} className="dialog-title f-title">
            {title}
          </h2>
        )}
        {subtitle && <p className="dialog-subtitle f-sub c-muted">{subtitle}</p>}
        {children && <div className="dialog-body">{children}</div>}
        {buttons && <div className="dialog-buttons">{buttons}</div>}
      </div>
    </div>,
    document.body,
  );
}
