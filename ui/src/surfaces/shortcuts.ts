// The main window's keyboard shortcuts and mouse back/forward buttons.
// Nothing happens while an overlay (menu, dialog, sheet) is open.
import { anyOverlayOpen } from "../kit/layers/overlay";
import { stepTextSize } from "../kit/theme/appearance";
import { nav, navigation } from "../nav";
import { openPlace } from "./main/desk/DeskLayout";
import { folderChatsQuery, queryClient, type AssistantState, type Json } from "../api";
import { moveOnFrom, type WaitingItem } from "../lib/nextWaiting";
import { emit } from "../lib/events";

const PLACE_KEYS = ["chat", "projects", "health", "mail", "org", "schedules"] as const;

export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// The action for a key press, or null. Exported for tests.
export function shortcutFor(e: ShortcutKey): (() => void) | null {
  const key = e.key.toLowerCase();
  if (e.altKey && !e.ctrlKey && key === "arrowleft") return () => nav.back();
  if (e.altKey && !e.ctrlKey && key === "arrowright") return () => nav.forward();
  if (e.ctrlKey && e.altKey && key === "\\") return () => emit("toggle-right");
  if (!e.ctrlKey || e.altKey) return null;
  if (e.shiftKey && key === "a") return openAssistantScreen;
  // "+" takes Shift on most layouts.
  if (e.shiftKey && key !== "+") return null;
  if (key >= "1" && key <= "6") return () => openPlace(PLACE_KEYS[Number(key) - 1]);
  switch (key) {
    case "n":
      return () => nav.newChat();
    case "j":
      return goToNextWaiting;
    case "k":
      return () => {
        if (navigation.getState().collapsed) nav.toggleSidebar();
        nav.stage(null);
        setTimeout(() => emit("search"), 60);
      };
    case "\\":
      return () => nav.toggleSidebar();
    case ".":
      return () => emit("stop");
    case ",":
      return () => nav.rail("settings");
    case "=":
    case "+":
      return () => stepTextSize(1);
    case "-":
      return () => stepTextSize(-1);
    case "0":
      return () => stepTextSize(0);
    default:
      return null;
  }
}

// The assistant screen of the assistant's desk folder, once the assistant state names one.
function openAssistantScreen(): void {
  const s = queryClient.getQueryData<AssistantState>(["tovix"]);
  const folder = s?.deskProjectId || s?.projectId;
  if (typeof folder === "string" && folder) nav.assistant(folder);
}

// Opens a waiting item's chat, and its thread unless that is the folder's primary one.
export async function openWaitingChat(item: WaitingItem): Promise<void> {
  const folder = item.projectId;
  if (!folder) return;
  const task = item.taskId;
  const threads = task ? await queryClient.fetchQuery(folderChatsQuery(folder)).catch(() => []) : [];
  const thread = threads.find((t) => t.id === task);
  nav.chat(folder, thread && !thread.primary ? thread.id : null);
}

export function goToNextWaiting(): void {
  const todo = queryClient.getQueryData<Json>(["todo"]);
  const waiting = Array.isArray(todo?.waiting)
    ? (todo.waiting as WaitingItem[]).filter((n) => typeof n?.id === "string")
    : [];
  moveOnFrom("", { waiting, openChat: (item) => void openWaitingChat(item) });
}

export function installShortcuts(): () => void {
  const down = (e: KeyboardEvent) => {
    if (anyOverlayOpen()) return;
    const run = shortcutFor(e);
    if (!run) return;
    e.preventDefault();
    run();
  };
  const up = (e: MouseEvent) => {
    if (anyOverlayOpen()) return;
    if (e.button === 3) nav.back();
    else if (e.button === 4) nav.forward();
  };
  window.addEventListener("keydown", down);
  window.addEventListener("mouseup", up);
  return () => {
    window.removeEventListener("keydown", down);
    window.removeEventListener("mouseup", up);
  };
}
