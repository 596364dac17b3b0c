// What every step of the sign-in page shares: the back link, the step heading
// and the end of a sign-in; the fields and form state are widgets/auth/forms.
import { type ReactNode } from "react";
import { queryClient, type Json } from "../../api";
import { setSigningUp } from "./signup";
import type { Step } from "./steps";

// After any sign-in reply: a new account goes on to the welcome step; the
// account is read again, which lets the root leave this page.
export function finishSignIn(reply: Json | undefined, toWelcome: () => void): void {
  if (reply && reply.provisioning === true) {
    setSigningUp(true);
    toWelcome();
  }
  void queryClient.invalidateQueries({ queryKey: ["me"] });
}

export function Back({ go }: { go: (s: Step) => void }) {
  return (
    <button type="button" className="signin-back link ring" onClick={() => go("start")}>
      ← 换个方式
    </button>
  );
}

export function StepHead({ title, note }: { title: string; note?: ReactNode }) {
  return (
    <header className="signin-head">
      <h1 className="f-title">{title}</h1>
      {note && <p className="c-muted">{note}</p>}
    </header>
  );
}
