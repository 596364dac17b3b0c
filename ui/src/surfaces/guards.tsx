// Page-wide pieces of the desk inside the program: the tray badge, the quit
// guard with its quit and update dialogs, and decisions taken from a toast.
import { useEffect, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { assistantQuery, decide, queryClient, runMutation, todoQuery, type Json } from "../api";
import { command, inApp, invoke } from "../bridge/native";
import { listen } from "../bridge/framework";
import { Button, Dialog, errorMessage, isWeighty, type NeedLike } from "../kit";
import { nav } from "../nav";
import { runningCount, waitingCount } from "../api";
import { on } from "../lib/events";

// Why quitting now would interrupt something, or null.
export function quitReason(o: {
  calling: boolean;
  running: number;
  thinking: boolean;
  hand: string;
  doing?: string | null;
}): string | null {
  if (o.calling) return "正在通话，退出会挂断。";
  if ((o.running > 0 || o.thinking) && o.hand === "online")
    return `Tovix 正在这台电脑上办${o.doing ? `「${o.doing}」` : "事"}，退出会打断它。`;
  return null;
}

export const updateText = (text: string): string => text.replaceAll("退出会", "更新会");

export function useEvent<T>(event: string, fn: (payload: T) => void): void {
  useEffect(() => {
    if (!inApp) return;
    const stop = listen<T>(event, (e) => fn(e.payload)).catch(() => () => {});
    return () => void stop.then((f) => f());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [event]);
}

// The hand's status inside the program; "browser" outside it.
export function useHandStatus(): string {
  const [status, setStatus] = useState("browser");
  useEffect(() => {
    if (!inApp) return;
    invoke("hand_state", {}).then(
      (s) => setStatus(s?.status ?? "signedOut"),
      () => {},
    );
  }, []);
  useEvent<{ status?: string }>("hand-state", (s) => setStatus(s?.status ?? "signedOut"));
  return status;
}

export function DeskGuards() {
  const todo = useQuery(todoQuery()).data;
  const assistant = useQuery(assistantQuery()).data;
  const hand = useHandStatus();
  const [calling, setCalling] = useState(false);
  const [dialog, setDialog] = useState<{ kind: "quit" | "update"; text: string } | null>(null);
  const waiting = waitingCount(todo);
  const working = runningCount(todo) > 0;
  const reason = quitReason({
    calling,
    running: runningCount(todo),
    thinking: assistant?.status === "thinking",
    hand,
    doing: typeof assistant?.doing === "string" ? assistant.doing : null,
  });

  useEffect(() => on("calling", (c) => setCalling(Boolean(c))), []);
  useEffect(() => {
    if (inApp) void command("set_tray_badge", { waiting, working }).catch(() => {});
  }, [waiting, working]);
  useEffect(() => {
    if (inApp) void command("set_quit_guard", { reason }).catch(() => {});
  }, [reason]);

  useEvent<string>("quit-confirm", (text) => setDialog({ kind: "quit", text: String(text ?? "") }));
  useEvent<string>("update-confirm", (text) => setDialog({ kind: "update", text: updateText(String(text ?? "")) }));
  useEvent<{ id: string; approve: boolean }>("notify-decide", (p) => void decideFromToast(p, todo));

  if (!dialog) return null;
  const close = () => setDialog(null);
  if (dialog.kind === "update")
    return (
      <Dialog
        title="现在更新会打断它"
        onClose={close}
        buttons={
          <>
            <Button onClick={close}>稍后更新</Button>
            <Button kind="danger" onClick={() => void command("update_install", { force: true }).catch(() => {})}>
              仍然更新
            </Button>
          </>
        }
      >
        <p>{dialog.text}</p>
      </Dialog>
    );
  return (
    <Dialog
      title="现在退出会打断它"
      onClose={close}
      buttons={
        <>
          <Button
            onClick={() => {
              close();
              if (!calling) void command("plugin:window|close", {}).catch(() => {});
            }}
          >
            {calling ? "接着打" : "收进托盘"}
          </Button>
          <Button kind="danger" onClick={() => void command("quit_app", { force: true }).catch(() => {})}>
            仍然退出
          </Button>
        </>
      }
    >
      <p>{dialog.text}</p>
    </Dialog>
  );
}

const waitingIn = (todo: Json | undefined): (NeedLike & Json)[] =>
  Array.isArray(todo?.waiting) ? (todo.waiting as (NeedLike & Json)[]) : [];

// A decision from a toast's buttons. An approval that must be read in full is
// never decided there: its chat opens instead. A request the page's list does
// not hold yet (the toast came first) is looked up afresh; one the cloud no
// longer lists is not decided blind, since it could be one that must be read.
export async function decideFromToast(
  p: { id: string; approve: boolean },
  todo: Json | undefined,
  fresh: () => Promise<Json | undefined> = () => queryClient.fetchQuery(todoQuery()),
): Promise<void> {
  let need = waitingIn(todo).find((n) => n.id === p.id);
  if (!need) {
    need = waitingIn(await fresh().catch(() => undefined)).find((n) => n.id === p.id);
    if (!need) {
      void command("notify", { title: "没办成", body: "这条请求已经不在等你拍板了。" }).catch(() => {});
      return;
    }
  }
  if (isWeighty(need)) {
    if (typeof need.projectId === "string") nav.chat(need.projectId);
    return;
  }
  try {
    await runMutation(decide, { id: p.id, action: p.approve ? "approve" : "reject" });
  } catch (e) {
    void command("notify", { title: "没办成", body: errorMessage(e) }).catch(() => {});
  }
}
