// The sheet "提醒方式": how each kind of pushed notification alerts, and the
// night's quiet hours. Every change is one PUT of the defaults.
import { useQuery } from "@tanstack/react-query";
import { defaultsQuery, queryClient, saveDefaults, type Json } from "../../api";
import { Button, Section, Segmented, SkeletonRows, Switch, errorMessage, showError } from "../../kit";
import { Panel, SettingsRow, Sheet, write } from "./parts";
import {
  LEVELS,
  clock,
  notifyKinds,
  ownKeys,
  parseSpan,
  quietOf,
  shownSpan,
  spanText,
  switchKeys,
  timeOptions,
  type Level,
  type Quiet,
} from "./quiet";

async function put(keys: Record<string, string>): Promise<void> {
  try {
    await write(saveDefaults, keys);
    await queryClient.invalidateQueries({ queryKey: ["defaults"] });
  } catch (e) {
    showError(e, "没存上");
  }
}

function TimeSelect({ label, value, onChange }: { label: string; value: number; onChange: (m: number) => void }) {
  return (
    <select
      className="field settings-time"
      aria-label={label}
      value={value}
      onChange={(e) => onChange(+e.target.value)}
    >
      {timeOptions(value).map((m) => (
        <option key={m} value={m}>
          {clock(m)}
        </option>
      ))}
    </select>
  );
}

function SpanRow({ name, sub, span, keyName }: { name: string; sub: string; span: string; keyName: string }) {
  const { start, end } = parseSpan(span);
  return (
    <SettingsRow title={name} subtitle={sub}>
      <TimeSelect label={`${name}开始`} value={start} onChange={(s) => void put({ [keyName]: spanText(s, end) })} />
      <span>–</span>
      <TimeSelect label={`${name}结束`} value={end} onChange={(e) => void put({ [keyName]: spanText(start, e) })} />
    </SettingsRow>
  );
}

function QuietSection({ quiet }: { quiet: Quiet }) {
  const on = quiet.mode !== "off";
  const sub =
    quiet.mode === "on"
      ? `工作日 ${shownSpan(quiet.weekday)} · 周末 ${shownSpan(quiet.weekend)}`
      : quiet.mode === "off"
        ? "关着：夜里也照常响，每类按上面选的来"
        : `现在按你的作息：${shownSpan(quiet.learned)}`;
  return (
    <Section title="安静时段" subtitle={on ? "这段时间里除了等你批的，通知都不响。" : undefined}>
      <Panel>
        <SettingsRow title="安静时段" subtitle={sub}>
          <Switch on={on} label="安静时段" onChange={(v) => void put(switchKeys(quiet, v))} />
        </SettingsRow>
        {quiet.mode === "on" && (
          <>
            <SpanRow name="工作日" sub="周日到周四晚上到第二天早上" span={quiet.weekday} keyName="quiet_weekday" />
            <SpanRow name="周末" sub="周五、周六晚上到第二天早上" span={quiet.weekend} keyName="quiet_weekend" />
            <SettingsRow title="改回按作息" subtitle={`按睡眠专注学到的：${shownSpan(quiet.learned)}`}>
              <Button
                kind="secondary"
                small
                aria-label="安静时段改回按作息"
                onClick={() => void put({ quiet_hours: "" })}
              >
                改回
              </Button>
            </SettingsRow>
          </>
        )}
        {quiet.mode === "" && (
          <SettingsRow title="自己设" subtitle="上夜班、周末晚起：工作日和周末分开设">
            <Button kind="secondary" small aria-label="自己设安静时段" onClick={() => void put(ownKeys(quiet))}>
              自己设
            </Button>
          </SettingsRow>
        )}
      </Panel>
    </Section>
  );
}

export function NotifyStyle() {
  const defaults = useQuery(defaultsQuery());
  const notify = (defaults.data as Json | undefined)?.notify as Json | undefined;
  if (defaults.isPending) return <SkeletonRows count={4} />;
  if (!notify || typeof notify !== "object") {
    if (defaults.isError) return <SettingsRow title="没读出来" subtitle={errorMessage(defaults.error)} />;
    return <SettingsRow title="这一版服务器还不能设" subtitle="服务器更新以后这里就能挑了。" />;
  }
  const quiet = quietOf(notify.quiet);
  return (
    <>
      <p className="f-sub c-muted settings-lead">
        推到手机的通知每类怎么提醒，夜里什么时候别响。静默 = 进通知中心，不响、不亮屏。
      </p>
      <Section title="每类通知" top={0}>
        <Panel>
          {notifyKinds(notify.kinds).map((k) => (
            <SettingsRow key={k.key} title={k.name} subtitle={k.sub}>
              <Segmented<Level>
                label={k.name}
                items={LEVELS.filter(([l]) => k.choices.includes(l))}
                value={k.level}
                onChange={(l) => void put({ [k.key]: l })}
              />
            </SettingsRow>
          ))}
        </Panel>
      </Section>
      {quiet && <QuietSection quiet={quiet} />}
    </>
  );
}

export function NotifySheet({ onClose }: { onClose: () => void }) {
  return (
    <Sheet title="提醒方式" onClose={onClose}>
      <h2 className="f-title">提醒方式</h2>
      <NotifyStyle />
    </Sheet>
  );
}
