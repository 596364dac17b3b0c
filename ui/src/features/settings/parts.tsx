// What every settings page is built from: rows, the sheet and the
// prompt that asks for the account password or a verification code.
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import {
  Button,
  Dialog,
  Icon,
  Menu,
  RowTitle,
  SectionHead,
  Segmented,
  Switch,
  errorMessage,
  menuButtonProps,
  showError,
} from "../../kit";
import { runPrivateMutation, saveDefaults } from "../../api";
import { cleanCode } from "../../lib/inputs";
import "./settings.css";

// A title, an optional sub-line (optionally in a tone colour) and a control at the end.
export function SettingsRow({
  title,
  subtitle,
  tone,
  children,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  tone?: string;
  children?: ReactNode;
}) {
  return (
    <div className="settings-row">
      <RowTitle title={title} subtitle={subtitle} subtitleColor={tone} />
      {children && <div className="settings-row-end">{children}</div>}
    </div>
  );
}

// A row that is a button: trailing text and a chevron.
export function NavRow({
  title,
  subtitle,
  trailing,
  label,
  onClick,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  trailing?: ReactNode;
  label?: string;
  onClick: () => void;
}) {
  return (
    <button type="button" className="settings-row nav press ring" aria-label={label} onClick={onClick}>
      <RowTitle title={title} subtitle={subtitle} />
      <span className="settings-row-end c-subtle">
        {trailing}
        <Icon name="chevron.right" size={14} />
      </span>
    </button>
  );
}

export function Panel({ children }: { children?: ReactNode }) {
  return <div className="settings-panel">{children}</div>;
}

// A titled section of a settings page: a region named by its title, holding a panel of rows.
export function Block({
  title,
  subtitle,
  id,
  top = 28,
  children,
}: {
  title: string;
  subtitle?: ReactNode;
  id?: string;
  top?: number;
  children?: ReactNode;
}) {
  return (
    <section id={id} className="section settings-block" aria-label={title} style={{ marginTop: top }}>
      <SectionHead title={title} subtitle={subtitle} />
      <Panel>{children}</Panel>
    </section>
  );
}

// A switch row; `indent` puts it under the row it belongs to.
export function SwitchLine({
  title,
  subtitle,
  on,
  disabled,
  indent,
  onChange,
}: {
  title: string;
  subtitle?: ReactNode;
  on: boolean;
  disabled?: boolean;
  indent?: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <div className={indent ? "settings-indent" : undefined}>
      <SettingsRow title={title} subtitle={subtitle}>
        <Switch on={on} disabled={disabled} label={title} onChange={onChange} />
      </SettingsRow>
    </div>
  );
}

export function ChoiceLine<T extends string>({
  title,
  subtitle,
  items,
  value,
  onChange,
}: {
  title: string;
  subtitle?: ReactNode;
  items: readonly (readonly [T, ReactNode])[];
  value: T;
  onChange: (value: T) => void;
}) {
  return (
    <SettingsRow title={title} subtitle={subtitle}>
      <Segmented items={items} value={value} label={title} onChange={(v) => v !== value && onChange(v)} />
    </SettingsRow>
  );
}

// A text row that keeps its own copy: Enter leaves the field, leaving it saves
// a changed, non-empty text; an empty text or a refused save puts the saved one back.
export function TextLine({
  title,
  subtitle,
  placeholder,
  saved,
  onSave,
}: {
  title: string;
  subtitle?: ReactNode;
  placeholder: string;
  saved: string;
  onSave: (text: string) => Promise<unknown>;
}) {
  const [text, setText] = useState(saved);
  useEffect(() => setText(saved), [saved]);
  const commit = async () => {
    const next = text.trim();
    if (!next || next === saved) {
      setText(saved);
      return;
    }
    try {
      await onSave(next);
    } catch {
      setText(saved);
    }
  };
  return (
    <SettingsRow title={title} subtitle={subtitle}>
      <input
        className="field settings-text"
        aria-label={title}
        placeholder={placeholder}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing && e.keyCode !== 229) e.currentTarget.blur();
        }}
        onBlur={() => void commit()}
      />
    </SettingsRow>
  );
}

export interface PickItem {
  value: string;
  label: string;
}

// A row whose control is a menu button: the label of the chosen item, a menu of all.
export function PickLine({
  title,
  subtitle,
  label,
  items,
  chosen,
  onPick,
}: {
  title: string;
  subtitle?: ReactNode;
  label: string;
  items: readonly PickItem[];
  chosen: string | null;
  onPick: (value: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLButtonElement>(null);
  const id = useId();
  return (
    <SettingsRow title={<span id={id}>{title}</span>} subtitle={subtitle}>
      <button
        ref={ref}
        type="button"
        className="btn secondary small press ring settings-pick"
        aria-describedby={id}
        {...menuButtonProps(open)}
        onClick={() => setOpen(!open)}
      >
        <span className="one-line">{label}</span>
        <Icon name="chevron.down" size={12} />
      </button>
      {open && ref.current && (
        <Menu
          anchor={ref.current}
          label={title}
          align="end"
          items={items.map((item) => ({
            label: item.label,
            checked: item.value === chosen,
            onClick: () => onPick(item.value),
          }))}
          onClose={() => setOpen(false)}
        />
      )}
    </SettingsRow>
  );
}

// A dialog with a bar holding "关上"; never higher than the window less 80 px.
export function Sheet({
  title,
  width = 640,
  height = 640,
  onClose,
  children,
}: {
  title: string;
  width?: number;
  height?: number;
  onClose: () => void;
  children?: ReactNode;
}) {
  return (
    <Dialog label={title} width={width} onClose={onClose}>
      <div className="sheet" style={{ height: `min(${height}px, calc(100vh - 80px))` }}>
        <div className="sheet-bar">
          <Button kind="text" small onClick={onClose}>
            关上
          </Button>
        </div>
        <div className="sheet-body">{children}</div>
      </div>
    </Dialog>
  );
}

export interface PromptProps {
  title: string;
  subtitle?: string;
  verb: string;
  danger?: boolean;
  // Whether to ask for a value at all.
  ask?: boolean;
  // A six-digit verification code instead of the account password.
  code?: boolean;
  onClose: () => void;
  // Receives the typed value ("" when nothing is asked); a rejection keeps the prompt open.
  onSubmit: (value: string) => Promise<void>;
}

// Asks for the account password or a code before a sensitive action. The value
// lives only in this component's state and goes when the prompt closes.
export function ConfirmPrompt({ title, subtitle, verb, danger, ask = true, code, onClose, onSubmit }: PromptProps) {
  const [value, setValue] = useState("");
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const close = () => {
    setValue("");
    onClose();
  };
  const ready = !running && (!ask || value !== "");
  const submit = async () => {
    if (!ready) return;
    setRunning(true);
    setError(null);
    try {
      await onSubmit(ask ? value : "");
      setValue("");
      onClose();
    } catch (e) {
      setError(errorMessage(e));
      setRunning(false);
    }
  };
  return (
    <Dialog
      title={title}
      subtitle={error ?? subtitle}
      width={400}
      onClose={close}
      buttons={
        <>
          <Button onClick={close}>取消</Button>
          <Button kind={danger ? "danger" : "primary"} disabled={!ready} onClick={() => void submit()}>
            {running ? `正在${verb}…` : verb}
          </Button>
        </>
      }
    >
      {ask && (
        <input
          className="field"
          aria-label={code ? "验证码" : "账号密码"}
          placeholder={code ? "验证码" : "账号密码"}
          type={code ? "text" : "password"}
          inputMode={code ? "numeric" : undefined}
          autoComplete={code ? "one-time-code" : "current-password"}
          autoFocus
          value={value}
          onChange={(e) => setValue(code ? cleanCode(e.target.value) : e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && !e.nativeEvent.isComposing && void submit()}
        />
      )}
    </Dialog>
  );
}

// Runs a catalogue write outside a mutation hook; what was typed (a password,
// a code) leaves the mutation cache as soon as it has settled.
export const write = runPrivateMutation;

// Writes one defaults key; a refusal says so with `failure`.
export async function saveDefault(key: string, value: unknown, failure: string): Promise<void> {
  try {
    await write(saveDefaults, { [key]: value });
  } catch (e) {
    showError(e, failure);
    throw e;
  }
}
