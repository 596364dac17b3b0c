// Which screen the main window shows: the waiting frame, the sign-in page,
// the consent page or the desk, decided from the account read, the
// first-sign-up flag and the AI consent read.
import { isApiError } from "../api/errors";
import type { Account } from "../api/auth";
import type { AiConsent } from "../api/notices";

export type RootView = "waiting" | "unreachable" | "signin" | "consent-waiting" | "consent-failed" | "consent" | "desk";

export interface ReadState<T> {
  // No answer has arrived yet.
  pending: boolean;
  data: T | undefined;
  error: unknown;
}

export interface GateInput {
  me: ReadState<Account | null>;
  // The account read has answered at least once (success or failure).
  answered: boolean;
  // A sign-up is still being finished on the sign-in page.
  signingUp: boolean;
  consent: ReadState<AiConsent | null>;
}

export function isSignedIn(me: Account | null | undefined): me is Account {
  return me !== null && me !== undefined && typeof me === "object";
}

export function rootView({ me, answered, signingUp, consent }: GateInput): RootView {
  if (me.pending && !answered) return "waiting";
  const account = me.data;
  const unauthorised = isApiError(me.error) && me.error.status === 401;
  if (me.error && !unauthorised && account === undefined) return "unreachable";
  if (!isSignedIn(account) || signingUp || account.needsPhone === true) return "signin";
  if (consent.pending) return "consent-waiting";
  if (consent.error && consent.data === undefined) return "consent-failed";
  if (consent.data && consent.data.agreed === false) return "consent";
  return "desk";
}

// The text of a failed sign-in request: the service's message, a text error
// as it is, else the line for an unreachable service.
export const TEXT_UNREACHABLE = "连不上服务器，网络好了再试";

export function signInError(e: unknown): string {
  if (typeof e === "string") return e;
  if (isApiError(e) && e.status !== 0) return e.message;
  return TEXT_UNREACHABLE;
}
