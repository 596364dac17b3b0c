// Signing in by scanning a QR code with the phone app: ask for a hand-off,
// poll it every `interval` seconds until it is approved, and stop at its expiry.
import { isApiError, type Json } from "../../api";
import { signInError } from "../../session/gate";

export interface Handoff {
  id: string;
  secret: string;
  qr: string;
  expiresIn: number;
  interval: number;
}

export type HandoffView =
  | { kind: "starting" }
  | { kind: "showing"; qr: string; minutes: number }
  | { kind: "expired" }
  | { kind: "failed"; text: string }
  | { kind: "approved" };

export interface HandoffDeps {
  start: () => Promise<Json>;
  poll: (h: { id: string; secret: string }) => Promise<Json>;
  onView: (view: HandoffView) => void;
  onApproved: (reply: Json) => void;
  now?: () => number;
}

// Used when a reply gives no usable interval.
const DEFAULT_INTERVAL_S = 2;

function readHandoff(reply: Json): Handoff | null {
  const { id, secret, qr, expiresIn, interval } = reply ?? {};
  if (typeof id !== "string" || typeof secret !== "string" || typeof qr !== "string" || typeof expiresIn !== "number")
    return null;
  return {
    id,
    secret,
    qr,
    expiresIn,
    interval: typeof interval === "number" && interval > 0 ? interval : DEFAULT_INTERVAL_S,
  };
}

// Runs one hand-off; the returned function stops it (no further polls or views).
export function runHandoff({ start, poll, onView, onApproved, now = Date.now }: HandoffDeps): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const show = (view: HandoffView) => !stopped && onView(view);

  const schedule = (h: Handoff, deadline: number) => {
    // Wake at the expiry when it comes before the next poll, so it shows on time.
    const wait = Math.max(0, Math.min(h.interval * 1000, deadline - now()));
    timer = setTimeout(() => void tick(h, deadline), wait);
  };

  const tick = async (h: Handoff, deadline: number) => {
    if (stopped) return;
    if (now() >= deadline) return show({ kind: "expired" });
    let reply: Json;
    try {
      reply = await poll({ id: h.id, secret: h.secret });
    } catch (e) {
      if (stopped) return;
      if (isApiError(e) && e.status === 410) return show({ kind: "expired" });
      return schedule(h, deadline);
    }
    if (stopped) return;
    if (reply?.status === "approved") {
      show({ kind: "approved" });
      onApproved(reply);
      return;
    }
    schedule(h, deadline);
  };

  show({ kind: "starting" });
  void start().then(
    (reply) => {
      if (stopped) return;
      const h = readHandoff(reply);
      if (!h) return show({ kind: "failed", text: signInError(null) });
      show({ kind: "showing", qr: h.qr, minutes: Math.round(h.expiresIn / 60) });
      schedule(h, now() + h.expiresIn * 1000);
    },
    (e) => show({ kind: "failed", text: signInError(e) }),
  );
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
