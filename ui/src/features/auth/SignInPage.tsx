// The sign-in page: one flow for signing in and signing up by an e-mail code,
// a password or a phone code; a new account then binds a phone number when
// the service asks for one and answers the two welcome questions.
import { useEffect, useRef, useState } from "react";
import { useMutation, useQuery } from "@tanstack/react-query";
import {
  accountQuery,
  appleTicket,
  emailCode,
  githubTicket,
  emailSignIn,
  passwordSignIn,
  phoneCode,
  providersQuery,
  requestJson,
  postJson,
  sendJson,
  type Json,
} from "../../api";
import { signOutNow } from "../../session";
import { inApp, invoke, openOutside, useServerOrigin } from "../../bridge/native";
import { Button, CaptionButtons, Dialog, Icon, MascotLogo } from "../../kit";
import { useCountdown } from "../../widgets/auth/countdown";
import { signInError } from "../../session/gate";
import { HandoffBlock } from "./Handoff";
import { PhoneBindForm } from "../../widgets/auth/binding";
import { CODE_LENGTH, cleanCode, countdownLabel, emailProblem, phoneValid } from "../../lib/inputs";
import { ErrorLine, call, PhoneFields, usePhoneForm } from "../../widgets/auth/forms";
import { Back, StepHead, finishSignIn } from "./parts";
import { ResetStep } from "./ResetStep";
import { firstStep, progressOf, shownStep, type Step } from "./steps";
import { setSigningUp, useSigningUp } from "./signup";
import "./auth.css";

export type { Step } from "./steps";

interface Providers {
  signup?: string;
  emailCode?: boolean;
  phone?: boolean;
  appleWeb?: boolean;
  github?: boolean;
}

// Where the terms and the privacy policy are read when the server's host is unknown.
const MAKER_SITE = "https://tovix.cn";

function hostOf(server: string): string {
  try {
    return new URL(server).host;
  } catch {
    return ""; // no server address
  }
}

function legalAddress(server: string, path: string): string {
  const host = hostOf(server);
  return host ? `https://${host}${path}` : `${MAKER_SITE}${path}`;
}

export function SignInPage() {
  const me = useQuery(accountQuery());
  const signingUp = useSigningUp();
  const [step, setStep] = useState<Step>(() => firstStep(signingUp));
  const providers = useQuery(providersQuery()).data as Providers | undefined;
  const [email, setEmail] = useState("");
  const [invite, setInvite] = useState("");
  const shown = shownStep(step, me.data);
  const progress = progressOf(shown, signingUp);

  return (
    <div className="signin" data-step={shown}>
      <aside className="signin-brand drag" aria-hidden="true">
        <MascotLogo size={96} mark={<Icon name="sparkles" size={40} />} />
        <div className="signin-word">{shown === "welcome" ? "你好呀" : "Tovix"}</div>
        <p className="signin-line">{shown === "welcome" ? "账号开好了。" : "你的私人助手。"}</p>
        <p className="signin-line c-muted">
          {shown === "welcome" ? "我是你的助手，以后就在这儿。" : "你睡着的时候，它还在替你办事。"}
        </p>
        {progress === 0 ? (
          <ul className="signin-points">
            <li>24 小时在线，替你盯着、办着</li>
            <li>能用这台电脑，开软件、点按钮、整理文件</li>
            <li>手机、电脑、网页同一个它</li>
          </ul>
        ) : (
          <div className="signin-progress">
            <div className="signin-marks" aria-label={`第 ${progress} 步，共 4 步`}>
              {[1, 2, 3, 4].map((n) => (
                <span key={n} className={n <= progress ? "lit" : undefined} />
              ))}
            </div>
            <p className="c-muted">邮箱 · 验证码 · 手机号 · 称呼</p>
          </div>
        )}
      </aside>
      <main className="signin-main">
        <div className="signin-caption drag">
          <CaptionButtons />
        </div>
        <div className="signin-form">
          {shown === "start" && (
            <StartStep email={email} setEmail={setEmail} invite={invite} setInvite={setInvite} go={setStep} />
          )}
          {shown === "code" && <CodeStep email={email} invite={invite.trim().toUpperCase()} go={setStep} />}
          {shown === "password" && <PasswordStep email={email} setEmail={setEmail} go={setStep} />}
          {shown === "reset" && <ResetStep email={email} codes={providers?.emailCode !== false} go={setStep} />}
          {shown === "bind" && <BindStep go={setStep} />}
          {shown === "welcome" && <WelcomeStep />}
        </div>
      </main>
    </div>
  );
}

interface StartProps {
  email: string;
  setEmail: (t: string) => void;
  invite: string;
  setInvite: (t: string) => void;
  go: (s: Step) => void;
}

function StartStep({ email, setEmail, invite, setInvite, go }: StartProps) {
  const providers = useQuery(providersQuery()).data as Providers | undefined;
  const server = useServerOrigin();
  const host = hostOf(server);
  const [agreed, setAgreed] = useState(false);
  const [nudged, setNudged] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [phoneOpen, setPhoneOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLInputElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const sendCode = useMutation(emailCode);
  const codes = providers?.emailCode !== false;
  const inviteOnly = providers?.signup === "invite";

  // Every sign-in action first needs the agreement ticked.
  const gate = (): boolean => {
    if (agreed) return true;
    setNudged(true);
    box.current?.focus();
    return false;
  };

  const continueWithEmail = async () => {
    if (busy) return;
    const problem = emailProblem(email);
    if (problem) {
      setError(problem);
      field.current?.focus();
      return;
    }
    if (!gate()) return;
    if (!codes) {
      go("password");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await sendCode.mutateAsync({ email: email.trim(), purpose: "login" });
      go("code");
    } catch (e) {
      setError(signInError(e));
    } finally {
      setBusy(false);
    }
  };

  // GitHub or Apple: the program's sign-in window answers a ticket (nothing
  // when the user closed it), which the service exchanges for the session.
  const withProvider = async (provider: "github" | "apple") => {
    if (busy || !gate()) return;
    setBusy(true);
    setError(null);
    try {
      const ticket =
        provider === "github"
          ? await invoke("github_login", {})
          : await invoke("apple_login", { invite: invite.trim().toUpperCase() });
      if (typeof ticket === "string" && ticket !== "") {
        const reply = await call(provider === "github" ? githubTicket : appleTicket, { ticket });
        finishSignIn(reply, () => go("welcome"));
      }
    } catch (e) {
      setError(signInError(e));
    } finally {
      setBusy(false);
    }
  };

  const gated = agreed ? undefined : "gated";
  return (
    <>
      <StepHead title="登录或注册" note="没注册过也没关系，登录就自动开好账号。" />
      <div className="signin-row">
        {inApp && providers?.appleWeb === true && (
          <Button
            kind="secondary"
            big
            full
            className={gated}
            disabled={busy}
            onClick={() => void withProvider("apple")}
          >
            通过 Apple 登录
          </Button>
        )}
        <Button
          kind="secondary"
          big
          full
          className={gated}
          disabled={providers?.phone === false}
          onClick={() => gate() && setPhoneOpen(true)}
        >
          <Icon name="phone" /> 手机号
        </Button>
      </div>
      {host && <HandoffBlock key={host} onApproved={(reply) => finishSignIn(reply, () => go("welcome"))} />}
      <div className="signin-sep">或用邮箱</div>
      <label className="signin-label" htmlFor="signin-email">
        邮箱
      </label>
      <div className="signin-row">
        <input
          id="signin-email"
          ref={field}
          className="field"
          type="email"
          value={email}
          placeholder="name@example.com"
          spellCheck={false}
          onChange={(e) => setEmail(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && !e.nativeEvent.isComposing && void continueWithEmail()}
        />
        {codes && !inviteOnly && (
          <Button
            kind="primary"
            className={gated}
            disabled={busy || !email.includes("@")}
            onClick={() => void continueWithEmail()}
          >
            {busy ? "正在发…" : "继续"}
          </Button>
        )}
      </div>
      {inviteOnly && (
        <>
          <input
            className="field"
            aria-label="邀请码（新账号要填）"
            placeholder="邀请码（新账号要填）"
            value={invite}
            onChange={(e) => setInvite(e.target.value)}
          />
          <Button kind="primary" big full className={gated} disabled={busy} onClick={() => void continueWithEmail()}>
            {!codes ? "用密码登录" : busy ? "正在发…" : "发验证码"}
          </Button>
        </>
      )}
      {!inviteOnly && !codes && (
        <Button kind="primary" big full className={gated} onClick={() => void continueWithEmail()}>
          用密码登录
        </Button>
      )}
      {inApp && providers?.github === true && (
        <Button kind="secondary" big full className={gated} disabled={busy} onClick={() => void withProvider("github")}>
          用 GitHub 登录
        </Button>
      )}
      <label className={nudged && !agreed ? "signin-agree nudged" : "signin-agree"}>
        <input
          ref={box}
          type="checkbox"
          checked={agreed}
          onChange={(e) => {
            setAgreed(e.target.checked);
            if (e.target.checked) setNudged(false);
          }}
        />
        <span>
          我已阅读并同意
          <a
            href={legalAddress(server, "/terms")}
            onClick={(e) => (e.preventDefault(), void openOutside(legalAddress(server, "/terms")))}
          >
            《用户协议》
          </a>
          和
          <a
            href={legalAddress(server, "/privacy")}
            onClick={(e) => (e.preventDefault(), void openOutside(legalAddress(server, "/privacy")))}
          >
            《隐私政策》
          </a>
        </span>
      </label>
      <p className="signin-note c-muted">Tovix 面向成年人。未满 18 周岁的，请在监护人同意和陪同下使用。</p>
      {nudged && !agreed && (
        <p className="signin-error" role="alert">
          先勾选同意《用户协议》和《隐私政策》
        </p>
      )}
      <ErrorLine text={error} />
      {phoneOpen && (
        <PhoneDialog
          invite={invite.trim().toUpperCase()}
          onClose={() => setPhoneOpen(false)}
          onWelcome={() => go("welcome")}
        />
      )}
    </>
  );
}

// Six cells over one numeric one-time-code input.
function CodeCells({
  value,
  onChange,
  inputRef,
  disabled,
}: {
  value: string;
  onChange: (v: string) => void;
  inputRef: React.RefObject<HTMLInputElement | null>;
  disabled?: boolean;
}) {
  const [focused, setFocused] = useState(false);
  return (
    <div className="code-cells">
      {Array.from({ length: CODE_LENGTH }, (_, i) => (
        <span
          key={i}
          className={focused && i === Math.min(value.length, CODE_LENGTH - 1) ? "code-cell at" : "code-cell"}
          aria-hidden="true"
        >
          {value[i] ?? ""}
        </span>
      ))}
      <input
        ref={inputRef}
        className="code-input"
        aria-label="验证码"
        inputMode="numeric"
        autoComplete="one-time-code"
        autoFocus
        disabled={disabled}
        value={value}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        onChange={(e) => onChange(cleanCode(e.target.value))}
      />
    </div>
  );
}

function CodeStep({ email, invite, go }: { email: string; invite: string; go: (s: Step) => void }) {
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [left, startCountdown] = useCountdown();
  const last = useRef("");
  const cells = useRef<HTMLInputElement>(null);
  useEffect(startCountdown, [startCountdown]);

  const submit = async (value: string) => {
    if (busy || value.length !== CODE_LENGTH) return;
    last.current = value;
    setBusy(true);
    setError(null);
    try {
      const reply = await call(emailSignIn, { email: email.trim(), code: value, invite });
      finishSignIn(reply, () => go("welcome"));
    } catch (e) {
      setError(signInError(e));
      setCode("");
      setTimeout(() => cells.current?.focus());
    } finally {
      setBusy(false);
    }
  };

  const change = (value: string) => {
    setCode(value);
    if (value.length === CODE_LENGTH && value !== last.current) void submit(value);
  };

  const resend = async () => {
    setError(null);
    try {
      await call(emailCode, { email: email.trim(), purpose: "login" });
      startCountdown();
    } catch (e) {
      setError(signInError(e));
    }
  };

  return (
    <>
      <Back go={go} />
      <StepHead title="看一眼邮箱" note={`验证码发到了 ${email.trim()}，10 分钟内有效。`} />
      <CodeCells value={code} onChange={change} inputRef={cells} />
      <div className="signin-links">
        {left > 0 ? (
          <span className="c-muted">{left} 秒后可以重发</span>
        ) : (
          <button type="button" className="link ring" onClick={() => void resend()}>
            重发验证码
          </button>
        )}
        <button type="button" className="link ring" onClick={() => go("password")}>
          用密码登录
        </button>
      </div>
      <Button kind="primary" big full disabled={busy || code.length !== CODE_LENGTH} onClick={() => void submit(code)}>
        {busy ? "正在登录…" : "继续"}
      </Button>
      <ErrorLine text={error} />
      <p className="signin-note c-muted">没收到的话看看垃圾邮件。</p>
    </>
  );
}

function PasswordStep({
  email,
  setEmail,
  go,
}: {
  email: string;
  setEmail: (t: string) => void;
  go: (s: Step) => void;
}) {
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const ready = email.trim() !== "" && password !== "";
  const submit = async () => {
    if (!ready || busy) return;
    setBusy(true);
    setError(null);
    try {
      finishSignIn(await call(passwordSignIn, { email: email.trim(), password }), () => go("welcome"));
    } catch (e) {
      setError(signInError(e));
    } finally {
      setBusy(false);
    }
  };
  const enter = (e: React.KeyboardEvent) => e.key === "Enter" && !e.nativeEvent.isComposing && void submit();
  return (
    <>
      <Back go={go} />
      <StepHead title="用密码登录" note="老账号设过密码的，在这里登。没设过密码就用验证码。" />
      <input
        className="field"
        aria-label="邮箱"
        type="email"
        value={email}
        onChange={(e) => setEmail(e.target.value)}
        onKeyDown={enter}
      />
      <input
        className="field"
        aria-label="密码"
        type="password"
        value={password}
        onChange={(e) => setPassword(e.target.value)}
        onKeyDown={enter}
      />
      <Button kind="primary" big full disabled={!ready || busy} onClick={() => void submit()}>
        {busy ? "正在登录…" : "登录"}
      </Button>
      <button type="button" className="link ring signin-forgot" onClick={() => go("reset")}>
        忘记密码
      </button>
      <ErrorLine text={error} />
    </>
  );
}

function PhoneDialog({ invite, onClose, onWelcome }: { invite: string; onClose: () => void; onWelcome: () => void }) {
  const form = usePhoneForm((phone) => call(phoneCode, { phone }));
  const { busy } = form;
  const submit = () =>
    form.submit(async (phone, code) => {
      const reply = await requestJson<Json>("/auth/phone", postJson({ phone, code, invite }));
      onClose();
      finishSignIn(reply, onWelcome);
    });
  return (
    <Dialog
      title="手机号登录"
      subtitle={form.error ? <span role="alert">{form.error}</span> : "没注册过的号码，登录就自动注册。"}
      onClose={onClose}
      buttons={
        <>
          <Button onClick={onClose}>取消</Button>
          <Button kind="primary" disabled={!form.ready || busy} onClick={() => void submit()}>
            {busy ? "正在登录…" : "登录"}
          </Button>
        </>
      }
    >
      <PhoneFields
        phone={form.phone}
        setPhone={form.setPhone}
        code={form.code}
        setCode={form.setCode}
        sendLabel={form.left > 0 ? countdownLabel(form.left) : form.sent ? "重新发送" : "获取验证码"}
        canSend={form.left === 0 && phoneValid(form.phone)}
        onSend={() => void form.sendCode()}
      />
    </Dialog>
  );
}

function BindStep({ go }: { go: (s: Step) => void }) {
  const leave = () => {
    setSigningUp(false);
    go("start");
    void signOutNow();
  };
  // A merge that moved this device into the other account ends the sign-up here.
  const merged = (switched: boolean) => {
    if (!switched) return;
    setSigningUp(false);
    go("start");
  };
  return (
    <>
      <StepHead title="绑一个手机号" note="邮箱注册的账号要绑手机号才能用。以后也能用手机号登录、找回密码。" />
      <PhoneBindForm onMerged={merged} />
      <button type="button" className="link ring signin-out" onClick={leave}>
        退出登录
      </button>
    </>
  );
}

function WelcomeStep() {
  const [you, setYou] = useState("");
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const start = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      if (name.trim()) await requestJson("/space/tovix", sendJson("PATCH", { name: name.trim() }));
      if (you.trim()) await requestJson("/space/profile", sendJson("PUT", { display_name: you.trim() }));
      setSigningUp(false);
    } catch (e) {
      setError(`没存上：${signInError(e)}。可以先跳过，回头在设置里改。`);
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <StepHead title="最后两件小事" note="随时能在设置里改。" />
      <label className="signin-label">
        它怎么称呼你
        <input className="field" placeholder="比如：小赵" value={you} onChange={(e) => setYou(e.target.value)} />
      </label>
      <label className="signin-label">
        给助手起个名字
        <input
          className="field"
          placeholder="Tovix"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && !e.nativeEvent.isComposing && void start()}
        />
      </label>
      <ul className="signin-promises">
        <li>
          <Icon name="moon" /> 它 24 小时在线，你不在它也在替你盯着、办着。
        </li>
        <li>
          <Icon name="hand.raised" /> 要花钱、要发出去的事，它都先问你。
        </li>
      </ul>
      <Button kind="primary" big full disabled={busy} onClick={() => void start()}>
        {busy ? "正在进…" : "开始"}
      </Button>
      <button type="button" className="link ring" onClick={() => setSigningUp(false)}>
        先跳过
      </button>
      <ErrorLine text={error} />
    </>
  );
}
