import { useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { isComposing } from "../layers/escape";

export function FormItem({
  label,
  note,
  children,
}: {
  label: ReactNode;
  note?: ReactNode;
  children: (id: string) => ReactNode;
}) {
  const id = useId();
  return (
    <div className="form-item">
      <label className="f-sub c-muted" htmlFor={id}>
        {label}
      </label>
      {children(id)}
      {note && <div className="f-caption c-subtle">{note}</div>}
    </div>
  );
}

export interface TextFieldProps {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  secure?: boolean;
  mono?: boolean;
  lines?: number;
  onSubmit?: () => void;
  id?: string;
  label?: string;
  disabled?: boolean;
  autoFocus?: boolean;
}

// Enter submits, except while an input method is composing (Enter then
// confirms the candidate). In a multi-line box Shift+Enter starts a new line.
export function TextField({
  value,
  onChange,
  placeholder,
  secure,
  mono,
  lines,
  onSubmit,
  id,
  label,
  disabled,
  autoFocus,
}: TextFieldProps) {
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || !onSubmit || isComposing(e) || (lines && e.shiftKey)) return;
    e.preventDefault();
    onSubmit();
  };
  const common = {
    id,
    value,
    placeholder,
    disabled,
    autoFocus,
    "aria-label": label,
    spellCheck: false,
    className: ["field", mono && "mono"].filter(Boolean).join(" "),
    onKeyDown,
  };
  if (lines) return <textarea {...common} rows={lines} onChange={(e) => onChange(e.target.value)} />;
  return <input {...common} type={secure ? "password" : "text"} onChange={(e) => onChange(e.target.value)} />;
}

export interface SegmentedProps<T extends string> {
  items: readonly (readonly [T, ReactNode])[];
  value: T;
  onChange: (value: T) => void;
  label?: string;
}

// A tab list whose thumb slides under the selected button.
export function Segmented<T extends string>({ items, value, onChange, label }: SegmentedProps<T>) {
  const list = useRef<HTMLDivElement>(null);
  const [thumb, setThumb] = useState<{ left: number; width: number } | null>(null);
  const labels = items.map(([, l]) => (typeof l === "string" ? l : "")).join("\u0000");
  useLayoutEffect(() => {
    const at = list.current?.querySelector<HTMLElement>('[aria-selected="true"]');
    setThumb(at ? { left: at.offsetLeft, width: at.offsetWidth } : null);
  }, [value, labels]);
  return (
    <div className="segmented" role="tablist" aria-label={label} ref={list}>
      {thumb && (
        <span
          className="segmented-thumb"
          aria-hidden="true"
          style={{ transform: `translateX(${thumb.left}px)`, width: thumb.width }}
        />
      )}
      {items.map(([v, l]) => (
        <button
          key={v}
          type="button"
          role="tab"
          aria-selected={v === value}
          className="segmented-item press ring"
          onClick={() => onChange(v)}
        >
          {l}
        </button>
      ))}
    </div>
  );
}

export interface SwitchProps {
  on: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  label?: string;
  id?: string;
  labelledBy?: string;
}

export function Switch({ on, onChange, disabled, label, id, labelledBy }: SwitchProps) {
  return (
    <button
      id={id}
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      aria-labelledby={labelledBy}
      disabled={disabled}
      className={on ? "switch on ring" : "switch ring"}
      onClick={() => onChange(!on)}
    >
      <span className="switch-knob" />
    </button>
  );
}

export function SwitchRow({
  name,
  subtitle,
  on,
  onChange,
  disabled,
}: { name: ReactNode; subtitle?: ReactNode } & Omit<SwitchProps, "label" | "labelledBy" | "id">) {
  const id = useId();
  return (
    <div className="switch-row">
      <div className="row-title">
        <div className="f-row" id={id}>
          {name}
        </div>
        {subtitle && <div className="f-caption c-subtle">{subtitle}</div>}
      </div>
      <Switch on={on} onChange={onChange} disabled={disabled} labelledBy={id} />
    </div>
  );
}
