// "忘记密码": a code to the e-mail address or the bound phone number, then a
// new password, which also signs in.
import { useRef, useState } from "react";
import { emailCode, passwordReset, phoneCode } from "../../api";
import { Button } from "../../kit";
import { countdownLabel, emailProblem, phoneDigits, phoneValid } from "../../lib/inputs";
import { CodeField, ErrorLine, PhoneField, call, useCodeForm } from "../../widgets/auth/forms";
import { Back, StepHead, finishSignIn } from "./parts";
import type { Step } from "./steps";

export const MIN_PASSWORD = 8;

type By = "email" | "phone";

const cleanOf = (by: By) => (t: string) => (by === "phone" ? phoneDigits(t) : t.trim());
const validOf = (by: By) => (t: string) => (by === "phone" ? phoneValid(t) : emailProblem(t) === null);

export function ResetStep({ email, codes, go }: { email: string; codes: boolean; go: (s: Step) => void }) {
  // Without e-mail codes the service can only reach the bound phone.
  const [by, setBy] = useState<By>(codes ? "email" : "phone");
  const [password, setPassword] = useState("");
  const form = useCodeForm(
    (target) =>
      by === "phone"
        ? call(phoneCode, { phone: target, purpose: "reset" })
        : call(emailCode, { email: target, purpose: "reset" }),
    cleanOf(by),
    validOf(by),
    by === "email" ? email : "",
  );
  // What was typed for the way not shown, kept for switching back.
  const other = useRef("");
  const ready = form.ready && password.length >= MIN_PASSWORD;

  const submit = () => {
    if (!ready) return;
    void form.submit(async (to, code) => {
      finishSignIn(await call(passwordReset, { [by]: to, code, password }), () => go("welcome"));
    });
  };
  const switchTo = (next: By) => {
    const typed = form.target;
    form.setTarget(other.current);
    other.current = typed;
    setBy(next);
    form.clear();
  };

  return (
    <>
      <Back go={go} />
      <StepHead
        title="重设密码"
        note={
          by === "phone" ? "验证码发到你绑的手机号，填上再设一个新密码。" : "验证码发到你的邮箱，填上再设一个新密码。"
        }
      />
      {by === "phone" ? (
        <PhoneField value={form.target} onChange={form.setTarget} />
      ) : (
        <input
          className="field"
          aria-label="邮箱"
          type="email"
          spellCheck={false}
          value={form.target}
          onChange={(e) => form.setTarget(e.target.value)}
        />
      )}
      <CodeField
        code={form.code}
        setCode={form.setCode}
        sendLabel={form.left > 0 ? countdownLabel(form.left) : "发验证码"}
        canSend={form.canSend}
        onSend={() => void form.sendCode()}
      />
      <input
        className="field"
        aria-label="新密码，至少 8 位"
        placeholder="新密码，至少 8 位"
        type="password"
        autoComplete="new-password"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && !e.nativeEvent.isComposing && submit()}
      />
      <Button kind="primary" big full disabled={!ready || form.busy} onClick={submit}>
        重设并登录
      </Button>
      {codes && (
        <button type="button" className="link ring" onClick={() => switchTo(by === "phone" ? "email" : "phone")}>
          {by === "phone" ? "用邮箱找回" : "用手机号找回"}
        </button>
      )}
      <ErrorLine text={form.error} />
    </>
  );
}
