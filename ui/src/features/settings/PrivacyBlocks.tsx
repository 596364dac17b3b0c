// The privacy and about sections: chat retention, export, health data;
// feedback, the site's terms, the AI vendors, licences and the version.
import { useEffect, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import {
  AI_VENDOR_TEXT,
  aiConsentQuery,
  defaultsQuery,
  deleteHealthData,
  exportCode,
  exportSpace,
  healthCounts,
  licencesQuery,
  profileQuery,
  saveBlob,
  sendFeedback,
  staleChats,
  type Json,
} from "../../api";
import type { AppInfo } from "../../bridge/commands";
import { inApp, invoke, openOutside } from "../../bridge/native";
import { Button, Dialog, Segmented, SkeletonRows, errorMessage, showToast } from "../../kit";
import { useUpdateStatus } from "../../widgets/update/UpdatePrompts";
import { checkAnswer } from "../../widgets/update/version";
import { Block, ChoiceLine, ConfirmPrompt, SettingsRow, saveDefault, write, type PromptProps } from "./parts";
import {
  feedbackContext,
  healthQuestion,
  retentionChoices,
  retentionLabel,
  retentionQuestion,
  retentionStep,
  versionLine,
} from "./page";

// The maker's site, when the program names none.
export const MAKER_SITE = "https://tovix.cn";

// The program's facts, read once; null outside the app or when unreadable.
export function useAppInfo(): AppInfo | null {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    if (!inApp) return;
    let live = true;
    invoke("app_info", {}).then(
      (v) => live && setInfo(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return info;
}

function RetentionLine({ saved }: { saved: number }) {
  const [asking, setAsking] = useState<{ days: number; title: string; text: string } | null>(null);
  const commit = (days: number) => void saveDefault("chat_ttl_days", days, "没改成").catch(() => {});
  const choose = async (days: number) => {
    if (retentionStep(saved, days) === "save") return commit(days);
    try {
      const q = retentionQuestion(days, (await staleChats(days)) as Json);
      if (q) setAsking({ days, ...q });
      else commit(days);
    } catch (e) {
      showToast(`没改成：${errorMessage(e)}`);
    }
  };
  return (
    <>
      <ChoiceLine
        title="对话保留"
        subtitle="没动过的对话到期自动清掉，文件夹里的和你钉住的永远留着"
        items={retentionChoices(saved).map((d) => [String(d), retentionLabel(d)] as const)}
        value={String(saved)}
        onChange={(v) => void choose(Number(v))}
      />
      {asking && (
        <Dialog
          title={asking.title}
          subtitle={asking.text}
          width={400}
          onClose={() => setAsking(null)}
          buttons={
            <>
              <Button onClick={() => setAsking(null)}>先不改</Button>
              <Button
                kind="danger"
                onClick={() => {
                  setAsking(null);
                  commit(asking.days);
                }}
              >
                {`改成 ${asking.days} 天`}
              </Button>
            </>
          }
        />
      )}
    </>
  );
}

const EXPORT_NOTE = "对话、记忆、文件、健康数据打成一个压缩包。密钥和密码不在里面。";

function ExportLine({ hasPassword }: { hasPassword: boolean }) {
  const [prompt, setPrompt] = useState<Omit<PromptProps, "onClose" | "onSubmit"> | null>(null);
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const start = async () => {
    setFailure(null);
    if (hasPassword) {
      setPrompt({
        title: "导出我的数据",
        subtitle: "对话、记忆、文件、健康数据打成一个压缩包。先输一遍密码。",
        verb: "导出",
      });
      return;
    }
    setRunning(true);
    try {
      const reply = (await write(exportCode, undefined)) as { to?: unknown } | null;
      const to = typeof reply?.to === "string" ? reply.to : "";
      setPrompt({ title: "导出我的数据", subtitle: `验证码发到了 ${to}，填上就开始打包。`, verb: "导出", code: true });
    } catch (e) {
      setFailure(errorMessage(e));
    } finally {
      setRunning(false);
    }
  };
  // The typed value lives in the prompt and in this one call.
  const submit = async (value: string) => {
    setRunning(true);
    try {
      saveBlob(await write(exportSpace, prompt?.code ? { code: value } : { password: value }), "tovix-export.zip");
    } finally {
      setRunning(false);
    }
  };
  return (
    <SettingsRow title="导出我的数据" subtitle={failure ?? EXPORT_NOTE} tone={failure ? "var(--danger)" : undefined}>
      <Button kind="secondary" small disabled={running} onClick={() => void start()}>
        {running ? "正在打包…" : "导出"}
      </Button>
      {prompt && <ConfirmPrompt {...prompt} onClose={() => setPrompt(null)} onSubmit={submit} />}
    </SettingsRow>
  );
}

function HealthLine() {
  const [asking, setAsking] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const ask = async () => {
    setRunning(true);
    const { entries, files } = await healthCounts();
    setRunning(false);
    setAsking(healthQuestion(entries, files));
  };
  const remove = async () => {
    setAsking(null);
    setRunning(true);
    try {
      await write(deleteHealthData, undefined);
      setResult({ ok: true, text: "删好了，云端的健康数据都没了" });
    } catch (e) {
      setResult({ ok: false, text: `没删掉：${errorMessage(e)}` });
    } finally {
      setRunning(false);
    }
  };
  return (
    <SettingsRow
      title="健康数据"
      subtitle={result?.text ?? "删掉云端的全部：心率、睡眠、化验单、日志"}
      tone={result ? (result.ok ? "var(--ok)" : "var(--danger)") : undefined}
    >
      <Button kind="danger" small disabled={running} onClick={() => void ask()}>
        {running ? "正在删…" : "删掉"}
      </Button>
      {asking && (
        <Dialog
          title="删掉云端的健康数据？"
          subtitle={asking}
          width={440}
          onClose={() => setAsking(null)}
          buttons={
            <>
              <Button onClick={() => setAsking(null)}>取消</Button>
              <Button kind="danger" onClick={() => void remove()}>
                删除
              </Button>
            </>
          }
        />
      )}
    </SettingsRow>
  );
}

export function PrivacyBlock() {
  const record = useQuery(defaultsQuery()).data as Json | undefined;
  const profile = useQuery(profileQuery()).data as Json | undefined;
  const ttl = (record?.defaults as Json | undefined)?.chat_ttl_days;
  return (
    <Block title="隐私">
      {record && <RetentionLine saved={typeof ttl === "number" && ttl >= 0 ? ttl : 30} />}
      <ExportLine hasPassword={profile?.hasPassword !== false} />
      <HealthLine />
    </Block>
  );
}

const FEEDBACK_KINDS = [
  ["bug", "遇到问题"],
  ["idea", "有个建议"],
] as const;

function FeedbackForm({ version }: { version: string }) {
  const [kind, setKind] = useState<"bug" | "idea">("bug");
  const [text, setText] = useState("");
  const [contact, setContact] = useState("");
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const send = async () => {
    setSending(true);
    setResult(null);
    try {
      await write(sendFeedback, { kind, text: text.trim(), context: feedbackContext(version, contact) });
      setText("");
      setResult({ ok: true, text: "收到了，谢谢。我们会看每一条。" });
    } catch (e) {
      setResult({ ok: false, text: errorMessage(e) });
    } finally {
      setSending(false);
    }
  };
  return (
    <div className="settings-form">
      <Segmented items={FEEDBACK_KINDS} value={kind} onChange={setKind} label="哪一种" />
      <textarea
        className="field"
        rows={4}
        aria-label="写给我们"
        placeholder={kind === "bug" ? "在哪一步、看到了什么、本来想要什么" : "想让它多做点什么、哪里可以更顺手"}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <input
        className="field"
        aria-label="怎么联系你"
        placeholder="怎么联系你（可以不填）：邮箱、手机号、微信"
        value={contact}
        onChange={(e) => setContact(e.target.value)}
      />
      <div className="settings-form-end">
        {result && (
          <span className={result.ok ? "c-ok f-caption" : "c-danger f-caption"} role="status">
            {result.text}
          </span>
        )}
        <Button kind="primary" small disabled={sending || !text.trim()} onClick={() => void send()}>
          {sending ? "正在发…" : "发送"}
        </Button>
      </div>
    </div>
  );
}

function VendorsDialog({ onClose }: { onClose: () => void }) {
  const consent = useQuery(aiConsentQuery());
  return (
    <Dialog
      title="交给哪些 AI 服务"
      subtitle={AI_VENDOR_TEXT}
      width={480}
      onClose={onClose}
      buttons={
        <Button kind="primary" onClick={onClose}>
          好
        </Button>
      }
    >
      {consent.isPending && <SkeletonRows count={3} />}
      {consent.isError && (
        <SettingsRow title="清单没读出来" subtitle={errorMessage(consent.error)} tone="var(--danger)">
          <Button kind="secondary" small onClick={() => void consent.refetch()}>
            再试一次
          </Button>
        </SettingsRow>
      )}
      <ul className="settings-vendors">
        {(consent.data?.vendors ?? []).map((v) => (
          <li key={`${v.name}-${v.where}`}>
            <div className="f-row">{`${v.name} · ${v.where}`}</div>
            <div className="c-muted f-caption">{`交给它：${v.what}`}</div>
            <div className="c-muted f-caption">{`用来：${v.why}`}</div>
          </li>
        ))}
      </ul>
      <p className="c-muted f-caption">打开「健康」时会另外问你。</p>
    </Dialog>
  );
}

function LicencesDialog({ onClose }: { onClose: () => void }) {
  const text = useQuery(licencesQuery());
  return (
    <Dialog title="开源许可" width={720} onClose={onClose}>
      <pre className="settings-licences" tabIndex={0} aria-label="许可证全文">
        {text.data ?? (text.isError ? "没读出来。" : "正在读…")}
      </pre>
    </Dialog>
  );
}

function VersionLine({ info }: { info: AppInfo | null }) {
  const update = useUpdateStatus();
  const [checking, setChecking] = useState(false);
  const check = async () => {
    setChecking(true);
    try {
      showToast(checkAnswer(await invoke("update_check", {})));
    } catch (e) {
      showToast(`没查成：${errorMessage(e)}`);
    } finally {
      setChecking(false);
    }
  };
  return (
    <SettingsRow title="版本" subtitle={versionLine(info, update?.ready)}>
      {inApp &&
        (update?.ready ? (
          <Button kind="primary" small onClick={() => void invoke("update_install", { force: false }).catch(() => {})}>
            重启更新
          </Button>
        ) : (
          <Button kind="secondary" small disabled={checking} onClick={() => void check()}>
            检查更新…
          </Button>
        ))}
    </SettingsRow>
  );
}

export function AboutBlock() {
  const info = useAppInfo();
  const site = info?.server || MAKER_SITE;
  const [feedback, setFeedback] = useState(false);
  const [vendors, setVendors] = useState(false);
  const [licences, setLicences] = useState(false);
  const link = (label: string, path: string) => (
    <Button kind="link" small onClick={() => void openOutside(`${site}${path}`)}>
      {label}
    </Button>
  );
  return (
    <Block title="关于">
      <SettingsRow title="意见反馈" subtitle="遇到问题、有个建议，直接写给我们">
        <Button kind="secondary" small aria-expanded={feedback} onClick={() => setFeedback(!feedback)}>
          {feedback ? "收起" : "写一条"}
        </Button>
      </SettingsRow>
      {feedback && <FeedbackForm version={info?.version ?? ""} />}
      <SettingsRow title="用户协议和隐私政策" subtitle="收哪些信息、怎么用、怎么导出和删除">
        {link("协议", "/terms")}
        {link("隐私", "/privacy")}
      </SettingsRow>
      <SettingsRow title="个人信息清单" subtitle="收了什么、给了谁">
        {link("已收集", "/privacy/collected")}
        {link("第三方共享", "/privacy/shared")}
      </SettingsRow>
      <SettingsRow title="交给哪些 AI 服务" subtitle="你的话会发给哪些模型服务商、拿来做什么">
        <Button kind="secondary" small aria-label="看看交给哪些 AI 服务" onClick={() => setVendors(true)}>
          看看
        </Button>
      </SettingsRow>
      <SettingsRow title="开源许可" subtitle="Tovix 用到的开源软件和它们的许可证">
        <Button kind="secondary" small aria-label="看看开源许可" onClick={() => setLicences(true)}>
          看看
        </Button>
      </SettingsRow>
      <VersionLine info={info} />
      {vendors && <VendorsDialog onClose={() => setVendors(false)} />}
      {licences && <LicencesDialog onClose={() => setLicences(false)} />}
    </Block>
  );
}
