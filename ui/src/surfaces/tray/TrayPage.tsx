// The tray flyout ("#tray"): what waits and runs at a glance, the board
// stacked, the update bar and a menu for the pet, starting with the system,
// the update check and quitting.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { accountQuery, todoQuery, type Json } from "../../api";
import { emitTo, invoke as frameworkInvoke } from "../../bridge/framework";
import { invoke } from "../../bridge/native";
import { isSignedIn } from "../../session/gate";
import { Board } from "../../features/board/Board";
import { runningCount, waitingCount } from "../../api";
import { petVisibilityLabel, usePetPrefs } from "../../features/settings/petPrefs";
import { UpdateBar, useUpdateStatus } from "../../widgets/update/UpdatePrompts";
import { checkAnswer, handStatusLine } from "../../widgets/update/version";
import { Button, errorMessage, IconButton, Logo, Menu, showToast, ToastList, type MenuEntry } from "../../kit";
import { useEvent, useHandStatus } from "../guards";
import "./tray.css";

export const CHECK_SHOWN_MS = 4000;

export function trayHead(signedIn: boolean, waiting: number, running: number): string {
  if (!signedIn) return "还没登录";
  if (waiting === 0 && running === 0) return "都安静着";
  return [waiting > 0 && `${waiting} 件等你拍板`, running > 0 && `${running} 件在办`].filter(Boolean).join("，");
}

// The main window, on a folder's chat when one is given.
export async function openMain(folder?: string | null): Promise<void> {
  if (folder) await emitTo("main", "open-chat", folder).catch(() => {});
  await invoke("show_main_window", {});
}

const autostart = (what: "is_enabled" | "enable" | "disable") =>
  frameworkInvoke<boolean | null>(`plugin:autostart|${what}`, {});

function useHandActivity(): string | null {
  const [activity, setActivity] = useState<string | null>(null);
  useEvent<{ activity?: string | null }>("hand-state", (s) => setActivity(s?.activity ?? null));
  return activity;
}

function MoreMenu({ onStatus }: { onStatus: (text: string | null) => void }) {
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [autoOn, setAutoOn] = useState<boolean | null>(null);
  const { prefs, update } = usePetPrefs();
  const hand = useHandStatus();
  const line = handStatusLine(hand, useHandActivity());
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const show = () => {
    setOpen(true);
    autostart("is_enabled").then(
      (on) => setAutoOn(on === true),
      () => setAutoOn(null),
    );
  };
  const flipAutostart = () => {
    const on = autoOn !== true;
    autostart(on ? "enable" : "disable").then(
      () => setAutoOn(on),
      (e) => showToast(`没改成：${errorMessage(e)}`),
    );
  };
  const check = () => {
    clearTimeout(timer.current);
    onStatus("正在查更新…");
    invoke("update_check", {})
      .then(
        (s) => onStatus(checkAnswer(s)),
        (e) => onStatus(`没查成：${errorMessage(e)}`),
      )
      .finally(() => {
        timer.current = setTimeout(() => onStatus(null), CHECK_SHOWN_MS);
      });
  };
  const items: MenuEntry[] = [
    { label: petVisibilityLabel(prefs), disabled: prefs === null, onClick: () => prefs && update({ on: !prefs.on }) },
    "-",
    { label: "开机自动打开", checked: autoOn === true, onClick: flipAutostart },
    ...(line ? (["-", { label: line, disabled: true }] as MenuEntry[]) : []),
    "-",
    { label: "检查更新…", onClick: check },
    {
      label: "退出 Tovix",
      onClick: () => void invoke("quit_app", {}).catch((e) => showToast(`没退出：${errorMessage(e)}`)),
    },
  ];
  return (
    <>
      <Button ref={button} small title="桌宠、电脑控制、退出" aria-haspopup="menu" aria-expanded={open} onClick={show}>
        更多
      </Button>
      {open && button.current && (
        <Menu anchor={button.current} above align="end" label="更多" items={items} onClose={() => setOpen(false)} />
      )}
    </>
  );
}

export function TrayPage() {
  const me = useQuery(accountQuery());
  const signedIn = isSignedIn(me.data);
  const todoRead = useQuery({ ...todoQuery(), enabled: signedIn });
  const todo = todoRead.data as Json | undefined;
  const update = useUpdateStatus();
  const [shown, setShown] = useState(0);
  const [status, setStatus] = useState<string | null>(null);
  useEvent("flyout-shown", () => setShown((n) => n + 1));
  const waiting = waitingCount(todo);
  const running = runningCount(todo);
  const start = waiting > 0 ? "waiting" : running > 0 ? "running" : null;
  const open = (folder: string | null) => void openMain(folder).catch(() => {});
  return (
    <div className="tray">
      <header className="tray-head drag">
        <Logo size={22} tile />
        <span className={waiting > 0 ? "tray-line c-warn" : "tray-line"}>{trayHead(signedIn, waiting, running)}</span>
        <IconButton icon="arrow.up.forward.square" label="打开 Tovix" onClick={() => open(null)} />
      </header>
      <div className="tray-body">
        {signedIn ? (
          !todoRead.isPending && <Board key={shown} stacked start={start} openFolder={(folder) => open(folder)} />
        ) : (
          <p className="tray-signed-out c-muted">在主窗口里登录之后，等你拍板的、在办的都在这儿。</p>
        )}
      </div>
      <UpdateBar status={update} />
      <footer className="tray-foot">
        <span className="tray-status c-muted">{status ?? ""}</span>
        <MoreMenu onStatus={setStatus} />
      </footer>
      <ToastList />
    </div>
  );
}
