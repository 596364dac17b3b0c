// What the sign-in page's steps and the account's binding forms share: the
// error line, the phone and code fields and their form state.
import { useState } from "react";
import type { MutationOptions } from "@tanstack/react-query";
import { runPrivateMutation, type Json } from "../../api";
import { Button } from "../../kit";
import { CODE_LENGTH, PHONE_PREFIX, cleanCode, phoneDigits, phoneValid } from "../../lib/inputs";
import { signInError } from "../../session/gate";
import { useCountdown } from "./countdown";

// Runs a sign-in write outside a mutation hook (the form keeps its own busy
// state); what was typed leaves the mutation cache once it has settled.
export const call = <V,>(m: MutationOptions<Json, Error, V>, v: V): Promise<Json> => runPrivateMutation(m, v);

export function ErrorLine({ text }: { text: string | null }) {
  return text ? (
    <p className="signin-error" role="alert">
      {text}
    </p>
  ) : null;
}

export function PhoneField({ value, onChange }: { value: string; onChange: (t: string) => void }) {
  return (
    <div className="phone-field">
      <span className="phone-prefix">{PHONE_PREFIX}</span>
      <input
        className="field"
        aria-label="手机号"
        inputMode="tel"
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}

// The "6 位验证码" field with the button that sends the code beside it.
export function CodeField(props: {
  code: string;
  setCode: (t: string) => void;
  sendLabel: string;
  canSend: boolean;
  onSend: () => void;
  onEnter?: () => void;
}) {
  return (
    <div className="signin-row">
      <input
        className="field"
        aria-label="6 位验证码"
        placeholder="6 位验证码"
        inputMode="numeric"
        autoComplete="one-time-code"
        value={props.code}
        onChange={(e) => props.setCode(cleanCode(e.target.value))}
        onKeyDown={(e) => props.onEnter && e.key === "Enter" && !e.nativeEvent.isComposing && props.onEnter()}
      />
      <Button kind="secondary" disabled={!props.canSend} onClick={props.onSend}>
        {props.sendLabel}
      </Button>
    </div>
  );
}

// The phone field with its "+86" and the code field with its send button.
export function PhoneFields(props: {
  phone: string;
  setPhone: (t: string) => void;
  code: string;
  setCode: (t: string) => void;
  sendLabel: string;
  canSend: boolean;
  onSend: () => void;
}) {
  return (
    <>
      <PhoneField value={props.phone} onChange={props.setPhone} />
      <CodeField
        code={props.code}
        setCode={props.setCode}
        sendLabel={props.sendLabel}
        canSend={props.canSend}
        onSend={props.onSend}
      />
    </>
  );
}

// A target (number or address), its code, the send countdown and the error
// line of a form that sends a code and then runs one request.
export function useCodeForm(
  send: (target: string) => Promise<unknown>,
  clean: (t: string) => string,
  valid: (t: string) => boolean,
  initial = "",
) {
  const [target, setTarget] = useState(initial);
  const [code, setCode] = useState("");
  const [sent, setSent] = useState(false);
  const [left, startCountdown, clearCountdown] = useCountdown();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const sendCode = async () => {
    setError(null);
    try {
      await send(clean(target));
      setSent(true);
      startCountdown();
    } catch (e) {
      setError(signInError(e));
    }
  };
  const ready = valid(target) && code.length === CODE_LENGTH;
  // Runs the form's request with the cleaned target and the code; a failure
  // goes to `failed` first, which may take it, else it shows in the error line.
  const submit = async (work: (target: string, code: string) => Promise<void>, failed?: (e: unknown) => boolean) => {
    if (!ready || busy) return;
    setBusy(true);
    setError(null);
    try {
      await work(clean(target), code);
    } catch (e) {
      if (!failed?.(e)) setError(signInError(e));
    } finally {
      setBusy(false);
    }
  };
  // Forgets the code, the countdown and the error (switching what the form sends to).
  const clear = () => {
    setCode("");
    setSent(false);
    clearCountdown();
    setError(null);
  };
  const canSend = left === 0 && valid(target);
  return {
    target,
    setTarget,
    code,
    setCode,
    sent,
    left,
    error,
    setError,
    sendCode,
    canSend,
    ready,
    busy,
    submit,
    clear,
  };
}

export const usePhoneForm = (send: (phone: string) => Promise<unknown>) => {
  const form = useCodeForm(send, phoneDigits, phoneValid);
  return { ...form, phone: form.target, setPhone: form.setTarget };
};
