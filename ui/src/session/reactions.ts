// What the few replies that concern the whole program mean: an ended session,
// a missing phone number or AI consent, a full space. The request function
// hands every error reply here once the session has started.
import { command } from "../bridge/native";
import { surfaceFromHash, type Surface } from "../surfaces/surface";
import { nav } from "../nav";
import { showToast } from "../kit/stores/toasts";
import { queryClient, type ErrorBody } from "../api";
import { signOutReset } from "./session";

export const TEXT_SPACE_FULL = "空间满了，腾点地方再试";
export const TEXT_SPACE_FULL_ACTION = "看看哪些占地方";
const SCROLL_DELAY_MS = 120;

function surface(): Surface {
  return typeof window === "undefined" ? "main" : surfaceFromHash(window.location.hash).surface;
}

export function storageFullNotice(): void {
  showToast(TEXT_SPACE_FULL, {
    action: {
      label: TEXT_SPACE_FULL_ACTION,
      onClick: () => {
        nav.rail("settings");
        setTimeout(() => document.getElementById("storage")?.scrollIntoView({ block: "start" }), SCROLL_DELAY_MS);
      },
    },
  });
}

// `current`: the session generation has not changed since the request began.
export function programReactions(path: string, status: number, body: ErrorBody, current: boolean): void {
  const main = surface() === "main";
  if (status === 401) {
    // The tray and pet never sign out by themselves; a 401 after a newer sign-out is old news.
    if (!path.startsWith("/auth/") && main && current) signOutReset();
  } else if (status === 403 && body.code === "needs_phone") {
    void queryClient.refetchQueries({ queryKey: ["me"] });
  } else if (status === 403 && body.code === "ai_consent") {
    if (main) void queryClient.refetchQueries({ queryKey: ["ai-consent"] });
    else void command("show_main_window", {}).catch(() => {});
  } else if (status === 507 && body.code === "space_full" && main) {
    storageFullNotice();
  }
}
