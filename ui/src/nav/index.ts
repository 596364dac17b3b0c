// The page's one navigation store and the hooks that read it.
import { useSyncExternalStore } from "react";
import { browserStorage, createNavigation, type NavState } from "./store";

export * from "./store";

export const navigation = createNavigation(
  browserStorage(),
  typeof window === "undefined" ? "" : window.location.search,
);
export const nav = navigation.actions;
export const navigate = navigation.navigate;
export const resetNavigation = navigation.resetNavigation;
export const setDeskProject = navigation.setDeskProject;

// The selected part of the state; re-renders when it changes. The selector
// should return a plain value or a part of the state, not a new object.
export function useNav<T>(selector: (state: NavState) => T): T {
  return useSyncExternalStore(navigation.subscribe, () => selector(navigation.getState()));
}

export function useCanGo(): { back: boolean; forward: boolean } {
  const back = useSyncExternalStore(navigation.subscribe, () => navigation.canGo().back);
  const forward = useSyncExternalStore(navigation.subscribe, () => navigation.canGo().forward);
  return { back, forward };
}

export interface CurrentFolder {
  id: string | null;
  chatId: string | null;
  focus: unknown;
  // Opens the chat, or the home page when folder is none.
  set(folder: string | null, chat?: string | null, focus?: unknown): void;
}

function setFolder(folder: string | null, chat: string | null = null, focus: unknown = null): void {
  if (folder === null) nav.home();
  else nav.chat(folder, chat, focus);
}

export function currentFolder(): CurrentFolder {
  const s = navigation.getState();
  return { id: s.projectId, chatId: s.chatId, focus: s.focus, set: setFolder };
}

export function useCurrentFolder(): CurrentFolder {
  const id = useNav((s) => s.projectId);
  const chatId = useNav((s) => s.chatId);
  const focus = useNav((s) => s.focus);
  return { id, chatId, focus, set: setFolder };
}
