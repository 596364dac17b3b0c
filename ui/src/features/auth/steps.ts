// The steps of the sign-in page, which one is shown and the progress marks.
import type { Account } from "../../api/auth";

export type Step = "start" | "code" | "password" | "reset" | "bind" | "welcome";

// The page opens on the welcome step while a sign-up is being finished.
export const firstStep = (signingUp: boolean): Step => (signingUp ? "welcome" : "start");

// An account that still needs a phone number sees the bind step whatever was chosen.
export function shownStep(step: Step, me: Account | null | undefined): Step {
  return me?.needsPhone === true ? "bind" : step;
}

// The lit marks of the brand column (of 4); 0 shows the three points instead.
export function progressOf(shown: Step, signingUp: boolean): number {
  if (shown === "code") return 2;
  if (shown === "bind" && signingUp) return 3;
  if (shown === "welcome") return 4;
  return 0;
}
