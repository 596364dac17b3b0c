// Connecting a mailbox (by an authorisation code, or by the Outlook sign-in)
// and one account's settings. What is typed as a password or code lives in
// this dialog's state only and is cleared once it has been sent.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import {
  changeMailAccount,
  connectMailAccount,
  detectMail,
  disconnectMailAccount,
  mailOfferQuery,
  outlookFinish,
  outlookStart,
  queryClient,
  type MailDetection,
} from "../../api";
import { inApp, invoke, openOutside } from "../../bridge/native";
import { Button, Dialog, FormItem, showToast, TextField } from "../../kit";
import { nav } from "../../nav";
import type { MailSource } from "./source";
import { accountName, DEFAULT_ACCOUNT_COLOUR, FLAG_COLOURS, oauthCallback } from "./texts";
import type { MailAccount } from "./types";

export const TEXT_BAD_CALLBACK = "授权回来的地址不对，请重新连接";

const errorOf = (e: unknown) => (e instanceof Error && e.message ? e.message : "没办成，再试一次");

// After an account changed in the cloud: the program drops what it cached and reads the accounts again.
function reconnected(source: MailSource): void {
  void source.call("refresh", { reconnected: true }).catch(() => {});
  void queryClient.invalidateQueries({ queryKey: ["mail-status"] });
}

function ColourPick({ value, onChange }: { value: string; onChange: (c: string) => void }) {
  return (
    <div className="mail-colours" role="radiogroup" aria-label="颜色">
      {FLAG_COLOURS.map((c) => (
        <button
          key={c.hex}
          type="button"
          role="radio"
          aria-checked={value.toUpperCase() === c.hex}
          aria-label={c.name}
          className="mail-swatch ring"
          style={{ background: c.hex }}
          onClick={() => onChange(c.hex)}
        />
      ))}
    </div>
  );
}

// Runs the Outlook authorisation: in a browser the page goes to the cloud's
// start address; in the program its sign-in window opens and the address it
// ended on is checked before its query goes to the cloud.
export async function signInWithOutlook(source: MailSource): Promise<boolean> {
  if (!inApp) {
    window.location.assign("/api/mail/oauth/microsoft/start");
    return false;
  }
  const { url } = await outlookStart();
  const back = await invoke("mail_auth", { url });
  if (back === null || back === undefined) return false;
  const params = typeof back === "string" ? oauthCallback(back) : null;
  if (!params) throw new Error(TEXT_BAD_CALLBACK);
  await outlookFinish(params);
  reconnected(source);
  nav.rail("mail");
  return true;
}

export function ConnectDialog({
  onClose,
  source,
  address: given = "",
}: {
  onClose: () => void;
  source: MailSource;
  address?: string;
}) {
  const [address, setAddress] = useState(given);
  const [label, setLabel] = useState("");
  const [color, setColor] = useState(DEFAULT_ACCOUNT_COLOUR);
  const [code, setCode] = useState("");
  const [found, setFound] = useState<MailDetection | null>(null);
  const [servers, setServers] = useState(false);
  const [imap, setImap] = useState({ host: "", port: "993" });
  const [smtp, setSmtp] = useState({ host: "", port: "465" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const offer = useQuery(mailOfferQuery());
  const providers = (offer.data?.providers ?? {}) as Record<string, unknown>;
  const microsoft = Boolean(providers.microsoft);

  const detect = async () => {
    setError(null);
    setBusy(true);
    try {
      const d = await detectMail(address.trim());
      setFound(d);
      setServers(d.manual === true);
      if (d.imap) setImap({ host: d.imap.host, port: String(d.imap.port) });
      if (d.smtp) setSmtp({ host: d.smtp.host, port: String(d.smtp.port) });
    } catch (e) {
      setError(errorOf(e));
    } finally {
      setBusy(false);
    }
  };

  const connect = async () => {
    const password = code;
    setCode("");
    setError(null);
    setBusy(true);
    try {
      await connectMailAccount({
        address: address.trim(),
        password,
        label: label.trim(),
        color,
        imap: servers ? { host: imap.host.trim(), port: Number(imap.port) } : null,
        smtp: servers ? { host: smtp.host.trim(), port: Number(smtp.port) } : null,
      });
      reconnected(source);
      onClose();
    } catch (e) {
      setError(errorOf(e));
      if (found && !found.oauth) setServers(true);
    } finally {
      setBusy(false);
    }
  };

  const outlook = async () => {
    setError(null);
    setBusy(true);
    try {
      if (await signInWithOutlook(source)) onClose();
    } catch (e) {
      setError(errorOf(e));
    } finally {
      setBusy(false);
    }
  };

  const canConnect = !busy && address.includes("@") && code !== "" && (!servers || (imap.host && smtp.host));
  return (
    <Dialog
      title="连接邮箱"
      onClose={onClose}
      buttons={
        <>
          <Button kind="secondary" onClick={onClose}>
            取消
          </Button>
          {found && !found.oauth && (
            <Button kind="primary" disabled={!canConnect} onClick={() => void connect()}>
              连接
            </Button>
          )}
        </>
      }
    >
      <FormItem label="邮箱地址">
        {(id) => (
          <div className="mail-detect">
            <TextField
              id={id}
              value={address}
              onChange={(v) => {
                setAddress(v);
                setFound(null);
              }}
              onSubmit={() => address.includes("@") && void detect()}
            />
            <Button kind="secondary" disabled={!address.includes("@") || busy} onClick={() => void detect()}>
              识别邮箱
            </Button>
          </div>
        )}
      </FormItem>
      <FormItem label="标签">
        {(id) => <TextField id={id} value={label} placeholder="工作、个人、学校…" onChange={setLabel} />}
      </FormItem>
      <FormItem label="颜色">{() => <ColourPick value={color} onChange={setColor} />}</FormItem>
      {found?.oauth &&
        (microsoft ? (
          <Button kind="primary" disabled={busy} onClick={() => void outlook()}>
            用 Outlook 登录
          </Button>
        ) : (
          <p className="c-muted">Outlook 授权暂未开放。</p>
        ))}
      {found && !found.oauth && (
        <>
          {found.settingsUrl && (
            <Button kind="link" onClick={() => void openOutside(found.settingsUrl!)}>
              打开邮箱设置
            </Button>
          )}
          <FormItem label="授权码，不是登录密码">
            {(id) => (
              <TextField id={id} secure value={code} onChange={setCode} onSubmit={() => canConnect && void connect()} />
            )}
          </FormItem>
          {servers && (
            <div className="mail-servers">
              <FormItem label="IMAP 服务器">
                {(id) => <TextField id={id} value={imap.host} onChange={(host) => setImap({ ...imap, host })} />}
              </FormItem>
              <FormItem label="端口">
                {(id) => <TextField id={id} value={imap.port} onChange={(port) => setImap({ ...imap, port })} />}
              </FormItem>
              <FormItem label="SMTP 服务器">
                {(id) => <TextField id={id} value={smtp.host} onChange={(host) => setSmtp({ ...smtp, host })} />}
              </FormItem>
              <FormItem label="端口">
                {(id) => <TextField id={id} value={smtp.port} onChange={(port) => setSmtp({ ...smtp, port })} />}
              </FormItem>
            </div>
          )}
        </>
      )}
      {error && (
        <p className="c-danger" role="alert">
          {error}
        </p>
      )}
    </Dialog>
  );
}

export function AccountDialog({
  account,
  source,
  onClose,
}: {
  account: MailAccount;
  source: MailSource;
  onClose: () => void;
}) {
  const [label, setLabel] = useState(account.label ?? "");
  const [color, setColor] = useState(account.color || DEFAULT_ACCOUNT_COLOUR);
  const [confirming, setConfirming] = useState(false);
  const [again, setAgain] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = (work: () => Promise<unknown>) =>
    void work().then(
      () => {
        reconnected(source);
        onClose();
      },
      (e: unknown) => setError(errorOf(e)),
    );
  if (again) return <ConnectDialog source={source} address={account.address} onClose={onClose} />;
  return (
    <Dialog
      title={`${accountName(account)}：标签、颜色与连接`}
      subtitle={account.address}
      onClose={onClose}
      buttons={
        confirming ? (
          <>
            <Button kind="secondary" onClick={() => setConfirming(false)}>
              取消
            </Button>
            <Button kind="danger" onClick={() => run(() => disconnectMailAccount(account.id))}>
              确认断开
            </Button>
          </>
        ) : (
          <>
            <Button kind="danger" onClick={() => setConfirming(true)}>
              断开邮箱
            </Button>
            <Button kind="secondary" onClick={() => setAgain(true)}>
              重新授权
            </Button>
            <Button
              kind="primary"
              onClick={() =>
                run(async () => {
                  await changeMailAccount(account.id, { label: label.trim(), color });
                  showToast("已保存");
                })
              }
            >
              保存
            </Button>
          </>
        )
      }
    >
      <FormItem label="标签">
        {(id) => <TextField id={id} value={label} placeholder="工作、个人、学校…" onChange={setLabel} />}
      </FormItem>
      <FormItem label="颜色">{() => <ColourPick value={color} onChange={setColor} />}</FormItem>
      {error && (
        <p className="c-danger" role="alert">
          {error}
        </p>
      )}
    </Dialog>
  );
}
