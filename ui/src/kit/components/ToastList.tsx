import { useEffect } from "react";
import { Icon } from "./Icon";
import {
  closeToast,
  latestActionToast,
  pauseToast,
  resumeToast,
  runToastAction,
  useToasts,
  type Toast,
} from "../stores/toasts";

function inTextEntry(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLElement && el.isContentEditable) return true;
  return el.closest("input, textarea, select") !== null;
}

// Ctrl+Z (Command+Z) outside text entry undoes through the newest action toast.
function onUndoKey(e: KeyboardEvent): void {
  if (!(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey || e.key.toLowerCase() !== "z") return;
  if (inTextEntry(document.activeElement)) return;
  const t = latestActionToast();
  if (!t) return;
  e.preventDefault();
  runToastAction(t.id);
}

function ToastItem({ toast }: { toast: Toast }) {
  const leave = () => resumeToast(toast.id);
  return (
    <div
      className={toast.error ? "toast error" : "toast"}
      role={toast.error ? "alert" : undefined}
      onPointerEnter={() => pauseToast(toast.id)}
      onPointerLeave={leave}
      onFocus={() => pauseToast(toast.id)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) leave();
      }}
      onClick={toast.action || toast.error ? undefined : () => closeToast(toast.id)}
    >
      <Icon
        name={toast.error ? "exclamationmark.circle" : "checkmark.circle"}
        className={toast.error ? "toast-icon c-danger" : "toast-icon c-ok"}
      />
      <span className="toast-text">{toast.text}</span>
      {toast.action && (
        <button type="button" className="btn press ring link small" onClick={() => runToastAction(toast.id)}>
          {toast.action.label}
        </button>
      )}
      {toast.error && (
        <button
          type="button"
          className="icon-btn press ring"
          aria-label="关掉这条"
          title="关掉这条"
          onClick={() => closeToast(toast.id)}
        >
          <Icon name="xmark" size={12} />
        </button>
      )}
    </div>
  );
}

// The page's toast list; render it once per surface.
export function ToastList() {
  const toasts = useToasts();
  useEffect(() => {
    window.addEventListener("keydown", onUndoKey);
    return () => window.removeEventListener("keydown", onUndoKey);
  }, []);
  return (
    <div className="toasts" role="status" aria-live="polite">
      {toasts.map((t) => (
        <ToastItem key={t.id} toast={t} />
      ))}
    </div>
  );
}
