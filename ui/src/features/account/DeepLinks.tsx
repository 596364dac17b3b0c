// The deep-link host of the main window (inside the program): takes the
// pending link on mount and on every "deep-link" event. A join link goes to
// the organisations place; a fresh login link opens the approval dialog.
import { useEffect, useState, useSyncExternalStore } from "react";
import { handoffApprove, handoffInfo, runMutation } from "../../api";
import { inApp, invoke } from "../../bridge/native";
import { listen } from "../../bridge/framework";
import { Button, Dialog, showToast } from "../../kit";
import { nav } from "../../nav";
import { signInError } from "../../session/gate";
import { LOGIN_MAX_AGE_S, pendingLink, replacesLogin, setJoinCode } from "./links";

export const TEXT_LOGIN_EXPIRED = "这个登录请求过期了，回那台设备上刷新二维码";

// The login request the approval dialog shows; page-wide so that a link taken
// while the host re-mounts is not lost.
interface LoginRequest {
  id: string;
  serial: number;
  settled: boolean;
}

let request: LoginRequest | null = null;
let serial = 0;
const subscribers = new Set<() => void>();
function setRequest(next: LoginRequest | null): void {
  request = next;
  for (const fn of [...subscribers]) fn();
}

async function takeLink(): Promise<void> {
  let value: unknown;
  try {
    value = await invoke("link_take", {});
  } catch {
    return;
  }
  const pending = pendingLink(value);
  if (!pending) return;
  if (pending.link.kind === "join") {
    setJoinCode(pending.link.code);
    nav.rail("org");
    return;
  }
  if (pending.age >= LOGIN_MAX_AGE_S || !replacesLogin(request)) return;
  setRequest({ id: pending.link.id, serial: ++serial, settled: false });
}

export function DeepLinkHost() {
  const login = useSyncExternalStore(
    (fn) => {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    () => request,
  );

  useEffect(() => {
    if (!inApp) return;
    void takeLink();
    const stop = listen("deep-link", () => void takeLink()).catch(() => () => {});
    return () => void stop.then((fn) => fn());
  }, []);

  if (!login) return null;
  return (
    <LoginApproval
      key={login.serial}
      id={login.id}
      onSettled={() => {
        if (request?.serial === login.serial) request.settled = true;
      }}
      onClose={() => request?.serial === login.serial && setRequest(null)}
    />
  );
}

interface Info {
  device?: string;
  ip?: string;
  expiresIn?: number;
}

export function LoginApproval({ id, onSettled, onClose }: { id: string; onSettled: () => void; onClose: () => void }) {
  const [info, setInfo] = useState<Info | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);

  const fail = (text: string) => {
    setInfo(null);
    setError(text);
    onSettled();
  };

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    runMutation(handoffInfo, { id }).then(
      (reply) => {
        if (!live) return;
        const got = reply as Info;
        setInfo(got);
        if (typeof got.expiresIn === "number" && got.expiresIn > 0)
          timer = setTimeout(() => fail(TEXT_LOGIN_EXPIRED), got.expiresIn * 1000);
      },
      (e: unknown) => live && fail(signInError(e)),
    );
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id]);

  const approve = async () => {
    setSending(true);
    try {
      await runMutation(handoffApprove, { id });
      showToast("批了，那台设备登上了");
      onClose();
    } catch (e) {
      fail(signInError(e));
    } finally {
      setSending(false);
    }
  };

  return (
    <Dialog
      title="有一台设备想登录你的 Tovix"
      subtitle={error ? <span role="alert">{error}</span> : "只批你自己刚发起的登录。不是你发起的就点取消。"}
      width={400}
      onClose={onClose}
      buttons={
        <>
          <Button onClick={onClose}>{error ? "知道了" : "取消"}</Button>
          {info && (
            <Button kind="primary" disabled={sending} onClick={() => void approve()}>
              {sending ? "正在批…" : "批准登录"}
            </Button>
          )}
        </>
      }
    >
      {info && (
        <dl className="login-info">
          <dt>设备</dt>
          <dd>{info.device || "不知道哪台"}</dd>
          <dt>IP</dt>
          <dd>{info.ip || "不知道"}</dd>
        </dl>
      )}
    </Dialog>
  );
}
