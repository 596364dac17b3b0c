// Sign-out and account-switch resets: everything the page keeps for a
// signed-in account is dropped, and answers still on their way for the old
// session are told apart by the session generation.
import { command } from "../bridge/native";
import { resetNavigation } from "../nav";
import { resetDrafts } from "../kit/stores/drafts";
import { nextSessionGeneration, queryClient, request } from "../api";

const RESET_GAP_MS = 500;

// Local-storage keys that survive a sign-out: appearance, layout and the unsent outbox.
export const KEPT_ON_SIGN_OUT = [
  "tovix.sidebarCollapsed",
  "tovix.density",
  "tovix.accent",
  "tovix.appearance",
  "tovix.panelSplit",
  "tovix.projectSplit",
  "tovix.outbox",
  "tovix.outbox.resent",
] as const;
const OUTBOX_KEYS = new Set(["tovix.outbox", "tovix.outbox.resent"]);
export const KEPT_ON_SWITCH = KEPT_ON_SIGN_OUT.filter((k) => !OUTBOX_KEYS.has(k));

// Reads that stay across a reset (the account is set to null instead).
const KEPT_QUERIES = new Set(["me", "providers"]);

export function clearLocalStorage(keep: readonly string[]): void {
  try {
    const keys: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k && k.startsWith("tovix.") && !keep.includes(k)) keys.push(k);
    }
    for (const k of keys) localStorage.removeItem(k);
  } catch {
    // No storage: nothing to clear.
  }
}

function quiet(cmd: "session_clear" | "web_close" | "notify_clear"): void {
  void command(cmd, {}).catch(() => {});
}

function dropAccountQueries(): void {
  queryClient.removeQueries({ predicate: (q) => !KEPT_QUERIES.has(String(q.queryKey[0])) });
}

let lastReset = Number.NEGATIVE_INFINITY;

// The session ended or the user signed out (main surface).
export function signOutReset(): void {
  const now = Date.now();
  if (now - lastReset < RESET_GAP_MS) return;
  lastReset = now;
  nextSessionGeneration();
  quiet("session_clear");
  quiet("web_close");
  quiet("notify_clear");
  clearLocalStorage(KEPT_ON_SIGN_OUT);
  resetDrafts();
  resetNavigation();
  // A read of the account still on its way must not bring the old account back.
  void queryClient.cancelQueries({ queryKey: ["me"] });
  queryClient.setQueryData(["me"], null);
  dropAccountQueries();
}

// After merging accounts switched the signed-in account.
export function accountSwitchReset(): void {
  nextSessionGeneration();
  quiet("web_close");
  quiet("notify_clear");
  clearLocalStorage(KEPT_ON_SWITCH);
  resetDrafts();
  resetNavigation();
  dropAccountQueries();
  void queryClient.refetchQueries({ queryKey: ["me"] });
}

// The cloud's sign-out and the local clean-up; the caller then runs signOutReset.
export async function signOut(): Promise<void> {
  try {
    await request("/auth/logout", { method: "POST" });
  } catch {
    // Signed out here whatever the cloud said.
  }
  clearLocalStorage(KEPT_ON_SIGN_OUT);
  resetDrafts();
}

// The sign-out buttons: the cloud's sign-out, the local clean-up, then the sign-out reset.
export async function signOutNow(): Promise<void> {
  await signOut();
  signOutReset();
}
