// Opening a folder (its first thread) and asking for its settings dialog,
// which the sidebar draws.
import { useSyncExternalStore } from "react";
import { folderChatsQuery, queryClient } from "../../api";
import { showError } from "../../kit";
import { nav, navigation } from "../../nav";

export interface SettingsTarget {
  id: string;
  // Opened on its delete step.
  deleting: boolean;
}
let settingsFor: SettingsTarget | null = null;
const subscribers = new Set<() => void>();

export function openFolderSettings(id: string | null, step: "settings" | "delete" = "settings"): void {
  settingsFor = id ? { id, deleting: step === "delete" } : null;
  for (const fn of [...subscribers]) fn();
}

export function useFolderSettingsTarget(): SettingsTarget | null {
  return useSyncExternalStore(
    (fn) => {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    () => settingsFor,
  );
}

// A new thread in the folder: the folder opens with an empty composer.
export function newThreadIn(folder: string): void {
  nav.chat(folder);
  nav.draft(true);
}

// Opens the folder's first thread (the folder itself when that is its primary),
// unless the user went somewhere else meanwhile.
export async function openFolder(folder: string): Promise<void> {
  const s = navigation.getState();
  const at = `${s.rail}|${s.page}|${s.projectId}|${s.chatId}`;
  try {
    const threads = await queryClient.fetchQuery(folderChatsQuery(folder));
    const now = navigation.getState();
    if (`${now.rail}|${now.page}|${now.projectId}|${now.chatId}` !== at) return;
    const first = threads[0];
    nav.chat(folder, first && !first.primary ? first.id : null);
  } catch (e) {
    showError(e, "没打开");
  }
}
