// The main window's root: the waiting frame, the sign-in page, the consent
// page or the desk, and the page-wide listeners of the desk.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { accountQuery, aiConsentQuery, markAnnouncementsSeen, runMutation, useOffline } from "../api";
import { command, inApp } from "../bridge/native";
import { listen } from "../bridge/framework";
import { Button, CaptionButtons, ToastList } from "../kit";
import { isSignedIn, rootView } from "../session/gate";
import { SignInPage } from "../features/auth/SignInPage";
import { useSigningUp } from "../features/auth/signup";
import { ConsentPage } from "../features/account/ConsentPage";
import { DeepLinkHost } from "../features/account/DeepLinks";
import { NoticeBar } from "../features/account/NoticeBar";
import { DeskLayout } from "./main/desk/DeskLayout";
import { UpdateBar, UpdateWall, useUpdateStatus } from "../widgets/update/UpdatePrompts";
import { followWebState, openWebPage } from "../features/webpanel";
import { nav } from "../nav";
import { DeskGuards } from "./guards";
import { installShortcuts } from "./shortcuts";
import { AttentionNotices, DeskProject, TimezoneSync, TranscriptReupload, ViewReporter } from "./watchers";
import "./root.css";
import { emit } from "../lib/events";

export function WaitingFrame({ children }: { children?: ReactNode }) {
  return (
    <div className="waiting">
      <div className="waiting-band drag">
        <CaptionButtons />
      </div>
      <div className="waiting-body">{children ?? <span className="spinner" role="status" aria-label="稍等" />}</div>
    </div>
  );
}

export function MainRoot() {
  const me = useQuery(accountQuery());
  const signingUp = useSigningUp();
  const [answered, setAnswered] = useState(false);
  const readyAsked = useRef(false);
  const signedIn = isSignedIn(me.data);
  const wantsConsent = signedIn && !signingUp && me.data?.needsPhone !== true;
  const consent = useQuery({ ...aiConsentQuery(), enabled: wantsConsent });
  // A failed first try counts as an answer even while the read retries.
  const hasAnswer = me.status !== "pending" || me.failureCount > 0;

  // Sent from the effect itself: the window is not mapped yet, so neither an
  // animation frame nor a timer would fire promptly.
  useEffect(() => {
    if (!hasAnswer || answered) return;
    setAnswered(true);
    if (readyAsked.current) return;
    readyAsked.current = true;
    void command("window_ready", { signedIn }).catch(() => {});
  }, [hasAnswer, answered, signedIn]);

  useEffect(() => {
    if (signedIn) void runMutation(markAnnouncementsSeen, undefined).catch(() => {});
  }, [signedIn]);

  const view = rootView({
    me: { pending: me.isPending, data: me.data, error: me.error ?? (me.data === undefined ? me.failureReason : null) },
    answered,
    signingUp,
    consent: { pending: consent.isPending, data: consent.data, error: consent.error },
  });

  switch (view) {
    case "waiting":
    case "consent-waiting":
      return <WaitingFrame />;
    case "unreachable":
      return (
        <WaitingFrame>
          <h1 className="f-title">连不上服务器</h1>
          <p className="c-muted">网络好了点「再试一次」</p>
          <Button kind="primary" onClick={() => void me.refetch()}>
            再试一次
          </Button>
        </WaitingFrame>
      );
    case "signin":
      return <SignInPage />;
    case "consent-failed":
      return <ConsentPage consent={null} failure={consent.error?.message} onRetry={() => void consent.refetch()} />;
    case "consent":
      return <ConsentPage consent={consent.data ?? null} onRetry={() => void consent.refetch()} />;
    case "desk":
      return <Desk />;
  }
}

function OfflineBar() {
  const offline = useOffline();
  if (!offline) return null;
  return (
    <div className="offline-bar" role="status">
      <span className="offline-dot" />
      网络断了，好了会自己接上
    </div>
  );
}

// Native events the desk follows inside the program.
function useNativeEvents(): void {
  useEffect(() => {
    if (!inApp) return;
    const stops = [
      listen<string>("open-chat", (e) => typeof e.payload === "string" && nav.chat(e.payload)),
      listen("main-closed", () => emit("main-closed")),
      listen("web-state", (e) => followWebState(e.payload)),
      listen<string>("open-page", (e) => typeof e.payload === "string" && void openWebPage(e.payload)),
      listen<string>("go", (e) => {
        if (e.payload === "settings") {
          nav.rail("settings");
          setTimeout(() => document.getElementById("pet-settings")?.scrollIntoView({ block: "start" }), 120);
        } else if (e.payload === "board" || e.payload === "chats") nav.board();
      }),
    ].map((p) => p.catch(() => () => {}));
    return () => stops.forEach((p) => void p.then((fn) => fn()));
  }, []);
}

function Desk() {
  const update = useUpdateStatus();
  useNativeEvents();
  useEffect(installShortcuts, []);
  return (
    <>
      <div className="desk-column">
        <OfflineBar />
        <DeskLayout />
        <UpdateBar status={update} />
      </div>
      <NoticeBar />
      <UpdateWall status={update} />
      <DeskGuards />
      <AttentionNotices />
      <ToastList />
      <ViewReporter />
      <TranscriptReupload />
      <TimezoneSync />
      <DeskProject />
      <DeepLinkHost />
    </>
  );
}
