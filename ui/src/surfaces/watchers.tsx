// Page-wide pieces of the desk that draw nothing: the desk folder for the
// navigation store, what the user is looking at, the time zone, the
// re-upload of this computer's transcripts and the attention notices.
import { useEffect, useMemo, useRef } from "react";
import { useQuery } from "@tanstack/react-query";
import {
  assistantQuery,
  profileQuery,
  queryClient,
  reportView,
  saveProfile,
  todoQuery,
  type Json,
  type ViewReport,
  runMutation,
} from "../api";
import { reseedWhenOnline } from "../api/localchat/sync";
import { inApp } from "../bridge/native";
import { useVisiblePoll, windowSeen } from "../kit/page/visiblePoll";
import { setDeskProject, useNav, type NavState } from "../nav";
import { useHandStatus } from "./guards";
import { attentionMemory, attentionStep, showAttention } from "./attention";

export const VIEW_REPORT_MS = 20_000;
export const TIMEZONE_MANUAL_KEY = "tovix.timezone.manual";

// The assistant's own folder, as the assistant state names it.
export function DeskProject() {
  const id = useQuery(assistantQuery()).data?.deskProjectId;
  const desk = typeof id === "string" && id ? id : null;
  useEffect(() => {
    setDeskProject(desk);
  }, [desk]);
  useEffect(() => () => setDeskProject(null), []);
  return null;
}

// What to tell the cloud the user sees: only a folder's chat page counts.
export function viewReport(s: Pick<NavState, "rail" | "page" | "projectId" | "stage">): ViewReport | null {
  if (s.rail || s.page !== "chat" || !s.projectId) return null;
  return s.stage === "tovix"
    ? { screen: "assistant", widgets: [], projectId: s.projectId }
    : { projectId: s.projectId };
}

export function ViewReporter() {
  const rail = useNav((s) => s.rail);
  const page = useNav((s) => s.page);
  const projectId = useNav((s) => s.projectId);
  const stage = useNav((s) => s.stage);
  const view = useMemo(() => viewReport({ rail, page, projectId, stage }), [rail, page, projectId, stage]);
  useVisiblePoll(view, reportView, VIEW_REPORT_MS);
  return null;
}

export interface ProfileZone {
  timezone?: unknown;
  timezoneManual?: unknown;
}

// The profile change that keeps the cloud's time zone in step, or null.
export function timezoneUpdate(profile: ProfileZone, manualAsked: boolean, zone: string): Json | null {
  if (manualAsked) return { timezone_manual: true };
  if (profile.timezoneManual === true || !zone || zone === profile.timezone) return null;
  return { timezone: zone, timezone_auto: true };
}

const systemZone = (): string => Intl.DateTimeFormat().resolvedOptions().timeZone ?? "";

// At start and on every focus of the window, while it is visible, the profile
// is loaded and no change of it is under way.
export function TimezoneSync() {
  const loaded = useQuery(profileQuery()).data !== undefined;
  const pending = useRef(false);

  useEffect(() => {
    const sync = () => {
      const current = queryClient.getQueryData<ProfileZone>(profileQuery().queryKey);
      if (!current || pending.current || document.visibilityState !== "visible") return;
      const manualAsked = localStorage.getItem(TIMEZONE_MANUAL_KEY) === "1";
      const body = timezoneUpdate(current, manualAsked, systemZone());
      if (!body) return;
      pending.current = true;
      runMutation(saveProfile, body)
        .then(
          () => manualAsked && localStorage.removeItem(TIMEZONE_MANUAL_KEY),
          () => {},
        )
        .finally(() => (pending.current = false));
    };
    if (loaded) sync();
    window.addEventListener("focus", sync);
    return () => window.removeEventListener("focus", sync);
  }, [loaded]);
  return null;
}

// This computer's transcripts go back up each time the hand comes online.
export function TranscriptReupload() {
  const hand = useHandStatus();
  const tracker = useRef<ReturnType<typeof reseedWhenOnline> | null>(null);
  useEffect(() => {
    const t = reseedWhenOnline();
    tracker.current = t;
    return () => {
      t.stop();
      tracker.current = null;
    };
  }, []);
  useEffect(() => {
    tracker.current?.hand(hand);
  }, [hand]);
  return null;
}

// Runs on every refresh of the to-do list, inside the program only.
export function AttentionNotices() {
  const todo = useQuery(todoQuery());
  const memory = useRef(attentionMemory());
  const latest = useRef(todo.data);
  latest.current = todo.data;
  useEffect(() => {
    if (!inApp || todo.dataUpdatedAt === 0) return;
    void showAttention(attentionStep(memory.current, latest.current, Date.now(), windowSeen()));
  }, [todo.dataUpdatedAt]);
  return null;
}
