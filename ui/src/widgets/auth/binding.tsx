// Binding a phone number or an e-mail address to the signed-in account, and
// merging two accounts when the number already belongs to another one. The
// account settings reuse these forms and dialogs.
import { useState } from "react";
import { useMutation } from "@tanstack/react-query";
import {
  emailBind,
  emailBindCode,
  isApiError,
  linkFinish,
  linkStart,
  mergeAccounts,
  phoneBind,
  phoneBindCode,
  queryClient,
} from "../../api";
import { invoke } from "../../bridge/native";
import { Button, Dialog } from "../../kit";
import { signInError } from "../../session/gate";
import { bindableEmail, countdownLabel } from "../../lib/inputs";
import { CodeField, ErrorLine, PhoneFields, call, useCodeForm, usePhoneForm } from "./forms";

export interface MergeSide {
  contact: string;
  createdAt: number;
}

export interface MergeOffer {
  ticket: string;
  keep: string;
  this: MergeSide;
  other: MergeSide;
  via: string;
}

const side = (v: unknown): MergeSide | null => {
  const s = v as Partial<MergeSide> | null;
  return s && typeof s === "object" && typeof s.contact === "string" && typeof s.createdAt === "number"
    ? { contact: s.contact, createdAt: s.createdAt }
    : null;
};

// The merge offer in the error body of a binding or linking request, if there is one.
export function mergeOfferOf(e: unknown): MergeOffer | null {
  if (!isApiError(e)) return null;
  const m = e.body.merge as Record<string, unknown> | undefined;
  if (!m || typeof m !== "object" || typeof m.ticket !== "string") return null;
  const here = side(m.this);
  const there = side(m.other);
  if (!here || !there) return null;
  return { ticket: m.ticket, keep: String(m.keep ?? ""), this: here, other: there, via: String(m.via ?? "") };
}

// What the other account was found by, as the dialog names it.
export function mergeKind(via: string): string {
  if (via === "github") return " GitHub ";
  if (via === "apple") return " Apple 账号";
  return "手机号";
}

const two = (n: number) => String(n).padStart(2, "0");

// A registration time (Unix seconds) as year-month-day.
export function registeredOn(seconds: number): string {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// Re-reads what a binding changes.
async function rereadAccount(): Promise<void> {
  void queryClient.invalidateQueries({ queryKey: ["profile"] });
  await queryClient.invalidateQueries({ queryKey: ["me"] });
}

// The merge offer a binding form is showing, and the failure handler that opens it.
function useMergeOffer() {
  const [offer, setOffer] = useState<MergeOffer | null>(null);
  const take = (e: unknown): boolean => {
    const found = mergeOfferOf(e);
    if (found) setOffer(found);
    return found !== null;
  };
  return { offer, close: () => setOffer(null), take };
}

function MergeSidePanel({ caption, account, kept }: { caption: string; account: MergeSide; kept: boolean }) {
  return (
    <div className="merge-side">
      <div className="c-muted merge-caption">{caption}</div>
      <div className="merge-contact">{account.contact}</div>
      <div className="c-muted">{registeredOn(account.createdAt)} 注册</div>
      <span className={kept ? "merge-tag kept" : "merge-tag"}>{kept ? "留下" : "并掉"}</span>
    </div>
  );
}

// `onMerged` hears whether the merge moved this device into the other account.
export function MergeDialog({
  offer,
  onClose,
  onMerged,
}: {
  offer: MergeOffer;
  onClose: () => void;
  onMerged?: (switched: boolean) => void;
}) {
  const merge = useMutation(mergeAccounts);
  const [error, setError] = useState<string | null>(null);
  const kind = mergeKind(offer.via);
  const keepThis = offer.keep === "this";
  const kept = keepThis ? offer.this : offer.other;
  const gone = keepThis ? offer.other : offer.this;
  const run = async () => {
    setError(null);
    await queryClient.cancelQueries();
    try {
      const reply = await merge.mutateAsync({ ticket: offer.ticket });
      onClose();
      onMerged?.(reply?.switched === true);
    } catch (e) {
      setError(signInError(e));
    }
  };
  return (
    <Dialog
      title={`这个${kind}已经有账号了`}
      subtitle={`合并成一个账号，留下「${kept.contact}」。`}
      onClose={onClose}
      buttons={
        <>
          <Button onClick={onClose}>先不</Button>
          <Button kind="primary" disabled={merge.isPending} onClick={() => void run()}>
            {merge.isPending ? "正在合并…" : "合并"}
          </Button>
        </>
      }
    >
      <div className="merge-sides">
        <MergeSidePanel caption="现在登着的" account={offer.this} kept={keepThis} />
        <MergeSidePanel caption={`${kind.trim()}那个`} account={offer.other} kept={!keepThis} />
      </div>
      <p className="merge-warning">
        「{gone.contact}
        」的这些不搬过来：对话和文件、各对话自己的记忆、健康记录、认过的地点、定时、微信等渠道和分身的设置、接的工具。合并后这个账号不能再登录，它的数据在服务器上再留
        30 天，之后删掉。
      </p>
      <ErrorLine text={error} />
    </Dialog>
  );
}

// The phone binding form: "+86" number, code and "绑定". A number of another
// account opens the merge dialog.
export function PhoneBindForm({ onMerged }: { onMerged?: (switched: boolean) => void }) {
  const form = usePhoneForm((phone) => call(phoneBindCode, { phone }));
  const merge = useMergeOffer();
  const submit = () =>
    form.submit(async (phone, code) => {
      await call(phoneBind, { phone, code });
      await rereadAccount();
    }, merge.take);
  return (
    <>
      <PhoneFields
        phone={form.phone}
        setPhone={form.setPhone}
        code={form.code}
        setCode={form.setCode}
        sendLabel={form.left > 0 ? countdownLabel(form.left) : "发验证码"}
        canSend={form.canSend}
        onSend={() => void form.sendCode()}
      />
      <Button kind="primary" big full disabled={!form.ready || form.busy} onClick={() => void submit()}>
        {form.busy ? "正在绑…" : "绑定"}
      </Button>
      <ErrorLine text={form.error} />
      {merge.offer && <MergeDialog offer={merge.offer} onClose={merge.close} onMerged={onMerged} />}
    </>
  );
}

// "绑邮箱" / "换一个邮箱": the address gets a code, which binds it.
export function EmailBindDialog({
  current,
  onClose,
  onMerged,
}: {
  current?: string;
  onClose: () => void;
  onMerged?: (switched: boolean) => void;
}) {
  const form = useCodeForm(
    (email) => call(emailBindCode, { email }),
    (t) => t.trim(),
    bindableEmail,
  );
  const merge = useMergeOffer();
  const submit = () =>
    form.submit(async (email, code) => {
      await call(emailBind, { email, code });
      await rereadAccount();
      onClose();
    }, merge.take);
  return (
    <Dialog
      title={current ? "换一个邮箱" : "绑邮箱"}
      subtitle="绑好以后能用它收验证码登录。"
      onClose={onClose}
      buttons={
        <>
          <Button onClick={onClose}>取消</Button>
          <Button kind="primary" disabled={!form.ready || form.busy} onClick={() => void submit()}>
            {form.busy ? "正在绑…" : "绑定"}
          </Button>
        </>
      }
    >
      <input
        className="field"
        aria-label="邮箱"
        type="email"
        placeholder="name@example.com"
        spellCheck={false}
        value={form.target}
        onChange={(e) => form.setTarget(e.target.value)}
      />
      <CodeField
        code={form.code}
        setCode={form.setCode}
        sendLabel={form.left > 0 ? countdownLabel(form.left) : "发验证码"}
        canSend={form.canSend}
        onSend={() => void form.sendCode()}
        onEnter={() => void submit()}
      />
      <ErrorLine text={form.error} />
      {merge.offer && <MergeDialog offer={merge.offer} onClose={merge.close} onMerged={onMerged} />}
    </Dialog>
  );
}

// Linking GitHub or Apple to the signed-in account: the service names the
// linking address, the program's window answers the link value (nothing when
// the user closed it), and the service takes it. Offered only inside the app.
export function LinkProviderButton({
  provider,
  onMerged,
}: {
  provider: "github" | "apple";
  onMerged?: (switched: boolean) => void;
}) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const merge = useMergeOffer();
  const run = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const start = await call(linkStart(provider), undefined);
      const path = typeof start?.path === "string" ? start.path : "";
      const link = await invoke(provider === "github" ? "github_link" : "apple_link", { path });
      if (typeof link === "string" && link !== "") {
        await call(linkFinish(provider), { ticket: link });
        await rereadAccount();
      }
    } catch (e) {
      if (!merge.take(e)) setFailure(signInError(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <Button kind="secondary" small disabled={busy} onClick={() => void run()}>
        {busy ? "正在关联…" : "关联"}
      </Button>
      {failure !== null && (
        <Dialog
          title="没关联上"
          subtitle={failure}
          onClose={() => setFailure(null)}
          buttons={
            <Button kind="primary" onClick={() => setFailure(null)}>
              好
            </Button>
          }
        />
      )}
      {merge.offer && <MergeDialog offer={merge.offer} onClose={merge.close} onMerged={onMerged} />}
    </>
  );
}
