// The AI consent page: the outside AI services that receive the user's data,
// to be accepted before the interface can be used.
import { useState } from "react";
import { AI_VENDOR_TEXT, giveAiConsent, isApiError, queryClient, type AiConsent, runMutation } from "../../api";
import { signOutNow } from "../../session";
import { Button, CaptionButtons } from "../../kit";
import { signInError } from "../../session/gate";
import "./account.css";

export function ConsentPage({
  consent,
  failure,
  onRetry,
}: {
  consent: AiConsent | null;
  failure?: string;
  onRetry: () => void;
}) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const agree = async () => {
    if (!consent || saving) return;
    setSaving(true);
    setError(null);
    try {
      await runMutation(giveAiConsent, { version: String(consent.version ?? "") });
      queryClient.setQueryData<AiConsent | null>(["ai-consent"], (c) => (c ? { ...c, agreed: true } : c));
    } catch (e) {
      // The text changed meanwhile: read it again.
      if (isApiError(e) && e.status === 409) void queryClient.refetchQueries({ queryKey: ["ai-consent"] });
      else setError(`没保存上：${signInError(e)}`);
    } finally {
      setSaving(false);
    }
  };

  const alert = consent ? error : `清单没读出来：${failure ?? ""}`;
  return (
    <div className="consent">
      <div className="consent-band drag">
        <CaptionButtons />
      </div>
      <div className="consent-column">
        <h1 className="f-title">你的信息会交给这些 AI 服务</h1>
        <p>{AI_VENDOR_TEXT}</p>
        {consent && (
          <ul className="consent-vendors">
            {(consent.vendors ?? []).map((v) => (
              <li key={`${v.name}-${v.where}`} className="panel">
                <div className="consent-vendor">{`${v.name} · ${v.where}`}</div>
                <div className="c-muted">{`交给它：${v.what}`}</div>
                <div className="c-muted">{`用来：${v.why}`}</div>
              </li>
            ))}
          </ul>
        )}
        <p className="c-muted consent-note">打开「健康」时会另外问你。随时能在 设置 → 关于 里再看这份清单。</p>
        {alert && (
          <p className="consent-alert" role="alert">
            {alert}
          </p>
        )}
        {consent ? (
          <Button kind="primary" big full disabled={saving} onClick={() => void agree()}>
            {saving ? "正在保存…" : "同意并继续"}
          </Button>
        ) : (
          <Button kind="primary" big full onClick={onRetry}>
            再试一次
          </Button>
        )}
        <Button kind="link" full onClick={() => void signOutNow()}>
          不同意，退出登录
        </Button>
      </div>
    </div>
  );
}
