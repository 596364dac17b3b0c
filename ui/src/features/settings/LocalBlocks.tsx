// Settings kept on this computer or about it: appearance, voice, start with
// the computer and the pet, and where notifications go.
import { useEffect, useState } from "react";
import { useMutation, useQuery } from "@tanstack/react-query";
import { changeRoutes, defaultsQuery, routesQuery, type Json } from "../../api";
import { inApp, invoke } from "../../bridge/native";
import {
  ACCENTS,
  TEXT_SIZES,
  setAccent,
  setAppearance,
  setDensity,
  setTextSize,
  showError,
  useAppearance,
  type AppearanceSetting,
  type Density,
} from "../../kit";
import { NotifySheet } from "./NotifySheet";
import { Block, ChoiceLine, NavRow, PickLine, SettingsRow, SwitchLine, saveDefault } from "./parts";
import { routeLayout } from "./page";
import { usePetPrefs } from "./petPrefs";
import { emit } from "../../lib/events";

const INK_DARK = "#F3EFE6";

export function AppearanceBlock() {
  const look = useAppearance();
  const current = ACCENTS.find((a) => a.id === look.accent) ?? ACCENTS[0];
  return (
    <Block title="外观">
      <SettingsRow title="主题色" subtitle={current.label}>
        <div className="settings-accents" role="group" aria-label="主题色">
          {ACCENTS.map((a) => (
            <button
              key={a.id}
              type="button"
              className="settings-accent press ring"
              aria-label={a.label}
              aria-pressed={a.id === look.accent}
              style={{ background: a.id === "ink" && look.dark ? INK_DARK : a.swatch }}
              onClick={() => setAccent(a.id)}
            />
          ))}
        </div>
      </SettingsRow>
      <ChoiceLine<AppearanceSetting>
        title="深浅色"
        items={[
          ["system", "跟系统"],
          ["light", "浅色"],
          ["dark", "深色"],
        ]}
        value={look.appearance}
        onChange={setAppearance}
      />
      <ChoiceLine<Density>
        title="疏密"
        subtitle={look.density === "comfortable" ? "舒适：控件 32 高，间距大一档" : "紧凑：控件 24 高，一屏看得多"}
        items={[
          ["compact", "紧凑"],
          ["comfortable", "舒适"],
        ]}
        value={look.density}
        onChange={setDensity}
      />
      <ChoiceLine
        title="字号"
        subtitle="对话、邮件、卡片里的字一起变大变小，也跟系统设置里的「文字大小」走 · Ctrl+= / Ctrl+- / Ctrl+0"
        items={TEXT_SIZES.map((t) => [t.id, t.label] as const)}
        value={look.textSize}
        onChange={setTextSize}
      />
    </Block>
  );
}

const HOLD_KEY = "tovix.talk.hold";
const SPEAK_KEY = "tovix.talk.speak";

function readFlag(key: string, fallback: boolean): boolean {
  try {
    const v = localStorage.getItem(key);
    return v === "1" ? true : v === "0" ? false : fallback;
  } catch {
    return fallback;
  }
}

function storeFlag(key: string, on: boolean): void {
  try {
    localStorage.setItem(key, on ? "1" : "0");
  } catch {
    // Storage refused: the switch still shows the choice for this page.
  }
}

export function VoiceBlock() {
  const record = useQuery(defaultsQuery()).data as Json | undefined;
  const voices = Array.isArray(record?.voices) ? (record.voices as { id: string; name: string; sub?: string }[]) : [];
  const chosen = (record?.defaults as Json | undefined)?.call_voice;
  const voice = voices.find((v) => v.id === chosen);
  const [hold, setHold] = useState(() => readFlag(HOLD_KEY, true));
  const [speak, setSpeak] = useState(() => readFlag(SPEAK_KEY, false));
  const voiceLabel = (v: { name: string; sub?: string }) => (v.sub ? `${v.name} · ${v.sub}` : v.name);
  return (
    <Block title="声音">
      {voices.length > 0 && (
        <PickLine
          title="打电话的声音"
          subtitle="跟 Tovix 打电话时它用这个声音说话"
          label={voice ? voiceLabel(voice) : "选一个"}
          chosen={voice?.id ?? null}
          items={voices.map((v) => ({ value: v.id, label: voiceLabel(v) }))}
          onPick={(id) => void saveDefault("call_voice", id, "没换成").catch(() => {})}
        />
      )}
      {inApp && (
        <SwitchLine
          title="按住右边的 Alt 说话"
          subtitle="在哪个 App 里都行：按住说，松开就发给 Tovix；按着时按了别的键就不要"
          on={hold}
          onChange={(on) => {
            setHold(on);
            storeFlag(HOLD_KEY, on);
            void invoke("talk_hold_set", { on }).catch(() => {});
          }}
        />
      )}
      <SwitchLine
        title="朗读回话"
        subtitle="Tovix 新来的回话念出来（只念打开之后的）；按住说话时先停下"
        on={speak}
        onChange={(on) => {
          setSpeak(on);
          storeFlag(SPEAK_KEY, on);
          if (!on) window.speechSynthesis?.cancel();
          emit("speak", on);
        }}
      />
    </Block>
  );
}

// Whether Tovix starts with the computer: null while unknown or unreadable.
function useAutostart(): [boolean | null, boolean, (on: boolean) => void] {
  const [on, setOn] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    invoke("plugin:autostart|is_enabled", {}).then(
      (v) => live && setOn(v === true),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const change = (next: boolean) => {
    if (busy) return;
    setBusy(true);
    invoke(next ? "plugin:autostart|enable" : "plugin:autostart|disable", {})
      .then(() => invoke("plugin:autostart|is_enabled", {}))
      .then(
        (v) => setOn(v === true),
        (e) => showError(e, "没改成"),
      )
      .finally(() => setBusy(false));
  };
  return [on, busy, change];
}

function ComputerRows() {
  const [autostart, switching, setAutostart] = useAutostart();
  const { prefs, update } = usePetPrefs();
  return (
    <Block title="这台电脑" id="pet-settings">
      <SwitchLine
        title="开机自启"
        subtitle="开机时 Tovix 在托盘里跑（不弹主窗口），交给你的事、手机上批的都接得上"
        on={autostart === true}
        disabled={autostart === null || switching}
        onChange={setAutostart}
      />
      {prefs && (
        <>
          <SwitchLine title="显示桌宠" on={prefs.on} onChange={(on) => update({ on })} />
          <SettingsRow title="桌宠大小" subtitle={`${prefs.size}`}>
            <input
              type="range"
              aria-label="桌宠大小"
              min={80}
              max={240}
              step={8}
              value={prefs.size}
              disabled={!prefs.on}
              onChange={(e) => update({ size: Number(e.target.value) })}
            />
          </SettingsRow>
          <SwitchLine
            title="桌宠保持在其他窗口上方"
            on={prefs.top}
            disabled={!prefs.on}
            onChange={(top) => update({ top })}
          />
          <SwitchLine
            title="暂停动画"
            subtitle="只画一张静止图，也不跳进窗口"
            on={prefs.paused}
            disabled={!prefs.on}
            onChange={(paused) => update({ paused })}
          />
        </>
      )}
    </Block>
  );
}

export function ComputerBlock() {
  return inApp ? <ComputerRows /> : null;
}

export function NotifyBlock() {
  const routes = useQuery(routesQuery()).data;
  const change = useMutation({ ...changeRoutes, onError: (e) => showError(e, "没存上") });
  const [sheet, setSheet] = useState(false);
  const layout = routeLayout(routes);
  return (
    <Block title="通知">
      {layout.kind === "rows" &&
        layout.rows.map((row) => (
          <ChoiceLine
            key={row.id}
            title={row.name}
            items={row.options}
            value={row.value}
            onChange={(target) => change.mutate({ [row.id]: target })}
          />
        ))}
      {layout.kind === "all-to-phone" && <SettingsRow title="都推到手机" subtitle="接上微信以后，能挑哪些事发到微信" />}
      <NavRow title="提醒方式" subtitle="推到手机的每类响不响、夜里什么时候别响" onClick={() => setSheet(true)} />
      {sheet && <NotifySheet onClose={() => setSheet(false)} />}
    </Block>
  );
}
