// The update bar (a ready, not silent version) and the too-old wall (the
// service declares the running version too old). Neither shows in a plain
// browser, where there is no update status.
import { useEffect, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { announcementsQuery } from "../../api";
import { inApp, invoke, openOutside } from "../../bridge/native";
import { listen } from "../../bridge/framework";
import { Button } from "../../kit";
import { isOlder, type UpdateStatus } from "./version";

// The last resort of the wall: the maker's download page.
export const DOWNLOAD_PAGE = "https://tovix.cn/download";

export function useUpdateStatus(): UpdateStatus | null {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  useEffect(() => {
    if (!inApp) return;
    let live = true;
    invoke("update_state", {}).then(
      (s) => live && setStatus(s),
      () => {},
    );
    const stop = listen<UpdateStatus>("update-ready", (e) => live && setStatus(e.payload)).catch(() => () => {});
    return () => {
      live = false;
      void stop.then((fn) => fn());
    };
  }, []);
  return status;
}

async function install(force: boolean): Promise<boolean> {
  try {
    return Boolean(await invoke("update_install", { force }));
  } catch {
    return false;
  }
}

export function UpdateBar({ status }: { status: UpdateStatus | null }) {
  const [busy, setBusy] = useState(false);
  if (!status?.ready || status.silent) return null;
  const run = async () => {
    setBusy(true);
    if (!(await install(false))) setBusy(false);
  };
  return (
    <div className="update-bar">
      <span className="update-dot" />
      <span title={status.notes}>新版本好了</span>
      <Button kind="link" small disabled={busy} onClick={() => void run()}>
        {busy ? "正在装…" : "重启更新"}
      </Button>
    </div>
  );
}

export function UpdateWall({ status }: { status: UpdateStatus | null }) {
  const record = useQuery(announcementsQuery()).data;
  const [busy, setBusy] = useState(false);
  const minimum = typeof record?.minVersion === "string" ? record.minVersion : "";
  if (!status || !minimum || !isOlder(status.current, status.build ?? "", minimum)) return null;
  const link = typeof record?.updateLink === "string" && record.updateLink ? record.updateLink : null;
  const go = async () => {
    if (link) {
      void openOutside(link);
      return;
    }
    setBusy(true);
    try {
      const now = status.ready ? status : await invoke("update_check", {});
      if (now.ready) {
        if (!(await install(true))) void openOutside(DOWNLOAD_PAGE);
      } else if (!now.downloading) void openOutside(DOWNLOAD_PAGE);
    } catch {
      void openOutside(DOWNLOAD_PAGE);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="scrim">
      <div className="dialog update-wall" role="alertdialog" aria-modal="true" aria-label="这一版太旧了">
        <h2 className="dialog-title f-title">这一版太旧了</h2>
        <p>更新到最新版才能接着用。你的对话、记忆都在，更新完回来就是原样。</p>
        <Button kind="primary" autoFocus disabled={busy} onClick={() => void go()}>
          {busy ? "正在更新…" : "去更新"}
        </Button>
      </div>
    </div>
  );
}
