// The settings rail page: the account card, then the assistant, features,
// appearance, voice, this computer, notifications, storage, privacy and about.
import { useState } from "react";
import { useMutation, useQuery } from "@tanstack/react-query";
import {
  accountQuery,
  assistantQuery,
  changeAssistant,
  changePersona,
  defaultsQuery,
  modulesQuery,
  personaQuery,
  profileQuery,
  queryClient,
  saveProfile,
  signOutOfAllSites,
  switchModule as switchModuleWrite,
  type Json,
  runMutation,
} from "../../api";
import { Avatar, Button, Dialog, Page, showError, showToast } from "../../kit";
import { localZone, zoneChoices, zoneLabel } from "../../lib/zones";
import { AccountPage } from "./AccountPage";
import { DecisionsLog } from "./DecisionsLog";
import { AppearanceBlock, ComputerBlock, NotifyBlock, VoiceBlock } from "./LocalBlocks";
import { AboutBlock, PrivacyBlock } from "./PrivacyBlocks";
import { Block, ChoiceLine, NavRow, PickLine, Sheet, SwitchLine, TextLine, saveDefault } from "./parts";
import { accountName, moduleBody, moduleSubline, readModules, type Module } from "./page";
import { StorageSection } from "./StorageSection";
import { PlacesRow } from "./PlacesRow";

const POLICIES = [
  ["spend_and_irreversible", "它判断着问"],
  ["all", "每次都问"],
] as const;

const PACES = [
  ["more", "多"],
  ["normal", "适中"],
  ["less", "少"],
  ["off", "不主动"],
] as const;
type Pace = (typeof PACES)[number][0];

function AccountCard() {
  const me = useQuery(accountQuery()).data;
  const profile = useQuery(profileQuery()).data as Json | undefined;
  const [open, setOpen] = useState(false);
  const name = accountName(profile, me?.email);
  return (
    <div className="settings-panel settings-account">
      <Avatar name={name} size={40} />
      <div className="f-row one-line settings-account-name">{name}</div>
      <Button kind="secondary" small onClick={() => setOpen(true)}>
        账号…
      </Button>
      {open && (
        <Sheet title="账号" onClose={() => setOpen(false)}>
          <AccountPage />
        </Sheet>
      )}
    </div>
  );
}

function ZoneLine({ profile }: { profile: Json }) {
  const local = localZone();
  const manual = profile.timezoneManual === true;
  const saved = typeof profile.timezone === "string" ? profile.timezone : null;
  const follow = `跟着这台电脑（${local}）`;
  const saveZone = async (timezone: string, timezone_manual: boolean) => {
    try {
      await runMutation(saveProfile, { timezone, timezone_manual });
    } catch (e) {
      showError(e, "时区没存上");
    }
  };
  return (
    <PickLine
      title="时区"
      subtitle="定时、夜里不打扰、每晚回顾都按这个算"
      label={manual && saved ? zoneLabel(saved) : follow}
      chosen={manual ? saved : ""}
      items={[
        { value: "", label: follow },
        ...zoneChoices(saved, local).map((z) => ({ value: z, label: zoneLabel(z) })),
      ]}
      onPick={(zone) => void (zone === "" ? saveZone(local, false) : saveZone(zone, true))}
    />
  );
}

function AssistantBlock() {
  const assistant = useQuery(assistantQuery()).data;
  const profile = useQuery(profileQuery()).data as Json | undefined;
  const defaults = (useQuery(defaultsQuery()).data as Json | undefined)?.defaults as Json | undefined;
  const twin = useQuery(personaQuery()).data;
  const pace = useMutation({
    ...changePersona,
    onSuccess: (reply) => queryClient.setQueryData(["twin"], reply),
    onError: (e) => showError(e, "没改成"),
  });
  const [log, setLog] = useState(false);
  const policy = defaults?.policy === "spend_and_irreversible" ? "spend_and_irreversible" : "all";
  return (
    <Block title="你的助手">
      <TextLine
        title="名字"
        subtitle="你想叫它什么都行，回车存"
        placeholder="Tovix"
        saved={assistant?.name ?? ""}
        onSave={(name) =>
          runMutation(changeAssistant, { name }).catch((e) => (showError(e, "名字没存上"), Promise.reject(e)))
        }
      />
      <TextLine
        title="它怎么称呼你"
        subtitle="回车存"
        placeholder="比如：小赵"
        saved={typeof profile?.displayName === "string" ? profile.displayName : ""}
        onSave={(display_name) =>
          runMutation(saveProfile, { display_name }).catch((e) => (showError(e, "称呼没存上"), Promise.reject(e)))
        }
      />
      <ChoiceLine
        title="要花钱、要发出去的事"
        subtitle="删东西、付款、发消息这类"
        items={POLICIES}
        value={policy}
        onChange={(v) => void saveDefault("policy", v, "没存上，还是原来那样问你").catch(() => {})}
      />
      <NavRow title="我批过的" subtitle="最近 90 天批准、拒绝、过期的卡，和花钱合计" onClick={() => setLog(true)} />
      {twin && (
        <ChoiceLine
          title="主动找你"
          subtitle="它觉得值得说的时候发你一句"
          items={PACES}
          value={(PACES.some(([id]) => id === twin.pace) ? twin.pace : "normal") as Pace}
          onChange={(v) => pace.mutate({ pace: v })}
        />
      )}
      {profile && <ZoneLine profile={profile} />}
      {log && (
        <Sheet title="我批过的" onClose={() => setLog(false)}>
          <DecisionsLog />
        </Sheet>
      )}
    </Block>
  );
}

// The browser module switched off: keep its sites, or clear them first.
function BrowserOff({
  module,
  onClose,
  onOff,
}: {
  module: Module;
  onClose: () => void;
  onOff: (clear: boolean) => void;
}) {
  return (
    <Dialog
      title={`关掉「${module.title}」？`}
      subtitle="关掉以后，浏览器里登过的网站还留着，再打开接着用。要一起清除的话：所有网站的登录、本地存储、历史和缓存都会删掉，不能恢复。下次用是一个全新的浏览器。"
      width={440}
      onClose={onClose}
      buttons={
        <>
          <Button onClick={onClose}>先不关</Button>
          <Button kind="secondary" onClick={() => onOff(false)}>
            只关掉
          </Button>
          <Button kind="danger" onClick={() => onOff(true)}>
            关掉，并清除登过的网站
          </Button>
        </>
      }
    />
  );
}

export function FeaturesBlock() {
  const defaultsRecord = useQuery(defaultsQuery()).data as Json | undefined;
  const modulesQ = useQuery(modulesQuery());
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState<Module | null>(null);
  if (!defaultsRecord && !modulesQ.data) return null;
  const defaults = defaultsRecord?.defaults as Json | undefined;
  const modules = readModules(modulesQ.data);
  const run = async (job: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await job();
    } finally {
      setBusy(false);
    }
  };
  const switchModule = (m: Module, enabled: boolean, change?: Record<string, boolean>) =>
    run(async () => {
      try {
        await runMutation(switchModuleWrite, moduleBody(m, enabled, change));
      } catch (e) {
        showError(e, "没存上");
      }
    });
  const browserOff = (m: Module, clear: boolean) => {
    setAsking(null);
    void run(async () => {
      if (clear) {
        try {
          await runMutation(signOutOfAllSites, undefined);
        } catch (e) {
          showError(e, "没清掉，还没关");
          return;
        }
      }
      try {
        await runMutation(switchModuleWrite, moduleBody(m, false));
        if (clear) showToast("关掉了，登过的网站也清除了");
      } catch (e) {
        showError(e, "没存上");
      }
    });
  };
  return (
    <Block title="功能">
      {defaults && (
        <SwitchLine
          title="自动归进文件夹"
          subtitle="认出你在接着做哪件事，就把对话放进那个文件夹"
          on={defaults.auto_file === true}
          onChange={(on) => void saveDefault("auto_file", on, "没改成").catch(() => {})}
        />
      )}
      {modules.map((m) => (
        <div key={m.id}>
          <SwitchLine
            title={m.title}
            subtitle={moduleSubline(m, modules)}
            on={m.enabled}
            disabled={busy}
            onChange={(on) => (!on && m.id === "browser" ? setAsking(m) : void switchModule(m, on))}
          />
          {m.active &&
            (m.settings ?? []).map((s) => (
              <SwitchLine
                key={s.key}
                indent
                title={s.title}
                subtitle={s.sub}
                on={s.value}
                disabled={busy}
                onChange={(on) => void switchModule(m, m.enabled, { [s.key]: on })}
              />
            ))}
          {m.id === "places" && <PlacesRow />}
        </div>
      ))}
      {asking && <BrowserOff module={asking} onClose={() => setAsking(null)} onOff={(c) => browserOff(asking, c)} />}
    </Block>
  );
}

export function SettingsPage() {
  return (
    <Page title="设置" subtitle="想调的都在这里；账号在最上面的卡片里。">
      <AccountCard />
      <AssistantBlock />
      <FeaturesBlock />
      <AppearanceBlock />
      <VoiceBlock />
      <ComputerBlock />
      <NotifyBlock />
      <StorageSection />
      <PrivacyBlock />
      <AboutBlock />
    </Page>
  );
}
