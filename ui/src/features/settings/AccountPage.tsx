// The account page: how the user signs in and where, the security log, the
// password, signing out and deleting the account.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import {
  accountQuery,
  changePassword,
  deleteSpace,
  deleteSpaceCode,
  endOtherSessions,
  endSession,
  isApiError,
  profileQuery,
  providersQuery,
  queryClient,
  securityLogQuery,
  sessionsQuery,
  type Json,
} from "../../api";
import { inApp, openOutside, useServerOrigin } from "../../bridge/native";
import { Button, Dialog, Icon, Page, Section, SkeletonRows, errorMessage } from "../../kit";
import { signOutNow, signOutReset } from "../../session";
import { EmailBindDialog, LinkProviderButton, PhoneBindForm } from "../../widgets/auth/binding";
import { cleanCode } from "../../lib/inputs";
import {
  LOG_SHOWN,
  deletionReady,
  deviceKind,
  logTime,
  passwordReady,
  relativeTime,
  signInMethods,
  type SignInMethod,
} from "./account";
import { ConfirmPrompt, Panel, SettingsRow, write } from "./parts";

const str = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (typeof v === "number" ? v : 0);

function Value({ method }: { method: SignInMethod }) {
  return <span className={method.on ? "settings-value" : "settings-value off"}>{method.value}</span>;
}

function SignInSection({ profile }: { profile: Json }) {
  const providers = useQuery(providersQuery()).data as Json | undefined;
  const site = useServerOrigin();
  const [dialog, setDialog] = useState<"phone" | "email" | "password" | null>(null);
  const methods = signInMethods(profile);
  const appleOffered = inApp && providers?.appleWeb === true;
  const hasPassword = profile.hasPassword === true;
  const sub = (m: SignInMethod): string | undefined => {
    if (m.on) return undefined;
    if (m.key === "github") return "关联以后能用 GitHub 登录";
    if (m.key === "apple") return appleOffered ? "关联以后能用 Apple 账号登录" : undefined;
    if (m.key === "email") return "绑好以后能用邮箱验证码登录";
    return undefined;
  };
  const control = (m: SignInMethod) => {
    if (m.key === "phone" || m.key === "email")
      return (
        <Button kind="secondary" small onClick={() => setDialog(m.key as "phone" | "email")}>
          {m.on ? "更换" : "绑定"}
        </Button>
      );
    if (m.on) return null;
    if (m.key === "github")
      return inApp ? (
        <LinkProviderButton provider="github" />
      ) : (
        <Button kind="secondary" small disabled={site === ""} onClick={() => void openOutside(`${site}/settings`)}>
          去网页关联 ↗
        </Button>
      );
    return appleOffered ? <LinkProviderButton provider="apple" /> : null;
  };
  return (
    <Section title="登录方式" top={0}>
      <Panel>
        {methods.map((m) => (
          <SettingsRow key={m.key} title={m.title} subtitle={sub(m)}>
            <Value method={m} />
            {control(m)}
          </SettingsRow>
        ))}
        <SettingsRow title="密码">
          <span className="settings-value">{hasPassword ? "设过了" : "没设，可以不设"}</span>
          <Button kind="secondary" small onClick={() => setDialog("password")}>
            {hasPassword ? "改密码" : "设密码"}
          </Button>
        </SettingsRow>
      </Panel>
      {dialog === "phone" && (
        <Dialog
          title={str(profile.phone) ? "换一个手机号" : "绑定手机号"}
          subtitle={
            str(profile.phone) ? "换成新号以后，原来的号就不能登录这个账号了。" : "绑了以后能用手机号登录、找回密码。"
          }
          width={420}
          onClose={() => setDialog(null)}
        >
          <div className="settings-fields">
            <PhoneBindForm />
            <Button kind="link" onClick={() => setDialog(null)}>
              取消
            </Button>
          </div>
        </Dialog>
      )}
      {dialog === "email" && (
        <EmailBindDialog current={methods[3].on ? methods[3].value : undefined} onClose={() => setDialog(null)} />
      )}
      {dialog === "password" && <PasswordDialog hasPassword={hasPassword} onClose={() => setDialog(null)} />}
    </Section>
  );
}

// Setting or changing the password ends every session of the account, this one too.
export function PasswordDialog({ hasPassword, onClose }: { hasPassword: boolean; onClose: () => void }) {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ready = !busy && passwordReady(hasPassword, current, next);
  const close = () => {
    setCurrent("");
    setNext("");
    onClose();
  };
  const save = async () => {
    if (!ready) return;
    setBusy(true);
    setError(null);
    try {
      await write(changePassword, { current: hasPassword ? current : "", next });
    } catch (e) {
      setError(errorMessage(e));
      setBusy(false);
      return;
    }
    signOutReset();
  };
  return (
    <Dialog
      title={hasPassword ? "改密码" : "设密码"}
      subtitle={error ?? "改完所有设备都会退出登录（包括这台），用新密码重新登。"}
      width={400}
      onClose={close}
      buttons={
        <>
          <Button onClick={close}>取消</Button>
          <Button kind="primary" disabled={!ready} onClick={() => void save()}>
            {busy ? "正在保存…" : "保存"}
          </Button>
        </>
      }
    >
      <div className="settings-fields">
        {hasPassword && (
          <input
            className="field"
            type="password"
            aria-label="现在的密码"
            placeholder="现在的密码"
            autoComplete="current-password"
            autoFocus
            value={current}
            onChange={(e) => setCurrent(e.target.value)}
          />
        )}
        <input
          className="field"
          type="password"
          aria-label="新密码，至少 8 位"
          placeholder="新密码，至少 8 位"
          autoComplete="new-password"
          autoFocus={!hasPassword}
          value={next}
          onChange={(e) => setNext(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && !e.nativeEvent.isComposing && void save()}
        />
      </div>
    </Dialog>
  );
}

type Ending = { kind: "one"; id: string; name: string } | { kind: "others"; count: number };

function SessionsSection({ hasPassword }: { hasPassword: boolean }) {
  const sessions = useQuery(sessionsQuery());
  const [ending, setEnding] = useState<Ending | null>(null);
  const items = (sessions.data ?? []) as Json[];
  const others = items.filter((s) => s.current !== true).length;
  const end = async (password: string) => {
    const given = hasPassword ? password : undefined;
    if (ending?.kind === "one") await write(endSession, { id: ending.id, password: given });
    else await write(endOtherSessions, given);
    await queryClient.invalidateQueries({ queryKey: ["sessions"] });
  };
  return (
    <Section
      title="登录着的设备"
      trailing={
        <span className="settings-row-end">
          {sessions.data && <span className="c-subtle f-caption">{items.length} 台</span>}
          {others > 0 && (
            <Button kind="link" small onClick={() => setEnding({ kind: "others", count: others })}>
              退出其他设备
            </Button>
          )}
        </span>
      }
    >
      <Panel>
        {sessions.isPending && <SkeletonRows count={3} mark />}
        {sessions.isError && (
          <SettingsRow title="登录设备没读出来" subtitle={errorMessage(sessions.error)}>
            <Button kind="secondary" small onClick={() => void sessions.refetch()}>
              再试一次
            </Button>
          </SettingsRow>
        )}
        {items.map((s) => {
          const kind = deviceKind(s);
          const ip = str(s.ip);
          const line = `${relativeTime(num(s.createdAt))}登录 · 最近用过 ${relativeTime(num(s.lastSeen))}${ip ? ` · IP ${ip}` : ""}`;
          return (
            <SettingsRow
              key={str(s.id)}
              title={
                <span className="settings-device">
                  <Icon name={kind.icon} size={16} className="row-icon" />
                  {kind.name}
                  {s.current === true && <span className="settings-tag">这台</span>}
                </span>
              }
              subtitle={line}
            >
              {s.current !== true && (
                <Button
                  kind="secondary"
                  small
                  aria-label={`登出「${kind.name}」`}
                  onClick={() => setEnding({ kind: "one", id: str(s.id), name: kind.name })}
                >
                  登出
                </Button>
              )}
            </SettingsRow>
          );
        })}
      </Panel>
      {ending && (
        <ConfirmPrompt
          title={ending.kind === "one" ? `登出「${ending.name}」？` : `退出其他 ${ending.count} 台？`}
          subtitle={ending.kind === "one" ? "那台设备得重新登录。" : "它们得重新登录；这台不动。"}
          verb="确认"
          danger
          ask={hasPassword}
          onClose={() => setEnding(null)}
          onSubmit={end}
        />
      )}
    </Section>
  );
}

function SecurityLogSection() {
  const log = useQuery(securityLogQuery());
  const [all, setAll] = useState(false);
  if (log.isError && isApiError(log.error) && log.error.status === 404) return null;
  const items = (log.data ?? []) as Json[];
  const shown = all ? items : items.slice(0, LOG_SHOWN);
  return (
    <Section title="安全记录" subtitle="最近的登录、改密码、绑定。有不是你做的，马上改密码、退出其他设备">
      <Panel>
        {log.isPending && <SkeletonRows count={3} />}
        {log.isError && (
          <SettingsRow title="安全记录没读出来" subtitle={errorMessage(log.error)}>
            <Button kind="secondary" small onClick={() => void log.refetch()}>
              再试一次
            </Button>
          </SettingsRow>
        )}
        {log.data && items.length === 0 && <SettingsRow title="还没有记录" />}
        {shown.map((e, i) => (
          <SettingsRow
            key={i}
            title={str(e.text)}
            subtitle={[logTime(num(e.at)), str(e.ip) && `IP ${str(e.ip)}`].filter(Boolean).join(" · ")}
          />
        ))}
        {!all && items.length > LOG_SHOWN && (
          <button
            type="button"
            className="settings-row nav press ring"
            aria-label={`看全部 ${items.length} 条安全记录`}
            onClick={() => setAll(true)}
          >
            看全部 {items.length} 条
          </button>
        )}
      </Panel>
      <p className="settings-caption f-caption c-subtle">
        有不是你做的：在上面「登录着的设备」里让那台退出登录，再改密码。
      </p>
    </Section>
  );
}

export function DeleteDialog({
  slug,
  to,
  onClose,
}: {
  slug: string;
  // Where the deletion code went; none: the account password confirms.
  to: string | null;
  onClose: () => void;
}) {
  const codeMode = to !== null;
  const [name, setName] = useState("");
  const [second, setSecond] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ready = !busy && deletionReady(name, slug, second);
  const close = () => {
    setSecond("");
    onClose();
  };
  const run = async () => {
    if (!ready) return;
    setBusy(true);
    setError(null);
    const proof = codeMode ? { code: second.trim() } : { password: second };
    try {
      await write(deleteSpace, { confirm: name.trim(), ...proof });
    } catch (e) {
      setError(errorMessage(e));
      setBusy(false);
      return;
    }
    signOutReset();
  };
  const sub =
    error ??
    (codeMode
      ? `所有数据都会删掉，不能恢复。验证码发到了 ${to}，跟空间名「${slug}」一起填上。`
      : `所有数据都会删掉，不能恢复。输入空间名「${slug}」和账号密码确认。`);
  const enter = (e: React.KeyboardEvent) => e.key === "Enter" && !e.nativeEvent.isComposing && void run();
  return (
    <Dialog
      title="删除账号"
      subtitle={sub}
      width={400}
      onClose={close}
      buttons={
        <>
          <Button onClick={close}>取消</Button>
          <Button kind="danger" disabled={!ready} onClick={() => void run()}>
            {busy ? "正在删…" : "永久删除"}
          </Button>
        </>
      }
    >
      <p className="f-caption c-subtle">防丢数据的备份里的副本，最长 8 周后随备份轮换清除。</p>
      <div className="settings-fields">
        <input
          className="field mono"
          aria-label="空间名"
          placeholder={slug}
          spellCheck={false}
          autoFocus
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        {codeMode ? (
          <input
            className="field"
            aria-label="验证码"
            placeholder="验证码"
            inputMode="numeric"
            autoComplete="one-time-code"
            value={second}
            onChange={(e) => setSecond(cleanCode(e.target.value))}
            onKeyDown={enter}
          />
        ) : (
          <input
            className="field"
            type="password"
            aria-label="账号密码"
            placeholder="账号密码"
            autoComplete="current-password"
            value={second}
            onChange={(e) => setSecond(e.target.value)}
            onKeyDown={enter}
          />
        )}
      </div>
    </Dialog>
  );
}

function LeaveSection({ slug, hasPassword }: { slug: string; hasPassword: boolean }) {
  const [signingOut, setSigningOut] = useState(false);
  const [deleting, setDeleting] = useState<{ to: string | null } | null>(null);
  const [asking, setAsking] = useState(false);
  const [codeError, setCodeError] = useState<string | null>(null);
  const startDelete = async () => {
    setCodeError(null);
    if (hasPassword) return setDeleting({ to: null });
    setAsking(true);
    try {
      const reply = await write(deleteSpaceCode, undefined);
      setDeleting({ to: str((reply as Json | undefined)?.to) });
    } catch (e) {
      setCodeError(errorMessage(e));
    } finally {
      setAsking(false);
    }
  };
  return (
    <Section title="退出和删除">
      <Panel>
        <button type="button" className="settings-row nav press ring" onClick={() => setSigningOut(true)}>
          <span className="f-row">退出登录</span>
        </button>
        <button
          type="button"
          className="settings-row nav press ring"
          disabled={asking}
          onClick={() => void startDelete()}
        >
          <span className="row-title">
            <span className="f-row settings-danger">删除账号</span>
            <span className="f-caption c-subtle">连同对话、记忆、文件夹、健康数据和工作区一起删掉，不能恢复。</span>
          </span>
        </button>
      </Panel>
      {codeError && <p className="settings-caption f-caption settings-danger">{codeError}</p>}
      {signingOut && (
        <Dialog
          title="退出登录？"
          subtitle="它会接着干活，回来登录就能看到。"
          width={380}
          onClose={() => setSigningOut(false)}
          buttons={
            <>
              <Button onClick={() => setSigningOut(false)}>取消</Button>
              <Button kind="danger" onClick={() => void signOutNow()}>
                退出登录
              </Button>
            </>
          }
        />
      )}
      {deleting && <DeleteDialog slug={slug} to={deleting.to} onClose={() => setDeleting(null)} />}
    </Section>
  );
}

export function AccountPage() {
  const me = useQuery(accountQuery()).data;
  const profile = useQuery(profileQuery());
  const data = (profile.data ?? {}) as Json;
  const hasPassword = data.hasPassword === true;
  return (
    <Page title="账号" subtitle="怎么登录、登在哪几台设备上。手机号、GitHub、苹果、邮箱绑在一起的都是同一个账号。">
      {profile.isPending ? (
        <SkeletonRows count={4} />
      ) : profile.isError ? (
        <SettingsRow title="账号没读出来" subtitle={errorMessage(profile.error)}>
          <Button kind="secondary" small onClick={() => void profile.refetch()}>
            再试一次
          </Button>
        </SettingsRow>
      ) : (
        <SignInSection profile={data} />
      )}
      <SessionsSection hasPassword={hasPassword} />
      <SecurityLogSection />
      <LeaveSection slug={str(me?.slug)} hasPassword={hasPassword} />
    </Page>
  );
}
