// What every settings page is built from: rows, the sheet and the
// prompt that asks for the account password or a verification code.
import { useState, type ReactNode } from "react";
import { Button, Dialog, Icon, RowTitle, errorMessage } from "../../kit";
import { cleanCode } from "../auth/inputs";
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

// Runs a catalogue write outside a mutation hook, so nothing typed (a password,
// a code) stays in the mutation cache as its variables.
export const write = <V, R>(m: { mutationFn?: (v: V, c: never) => Promise<R> }, v: V): Promise<R> =>
  m.mutationFn!(v, undefined as never);
