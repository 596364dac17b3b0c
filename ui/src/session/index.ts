// The signed-in session of the page: what a sign-out and an account switch
// reset, and what the replies that concern the whole program do.
// startSession() hooks it into the request function before the first render.
import { registerSessionHooks } from "../api";
import { programReactions } from "./reactions";
import { accountSwitchReset } from "./session";

export * from "./session";
export * from "./reactions";

// Returns the function that takes the hooks out again (tests).
export function startSession(): () => void {
  return registerSessionHooks({ reply: programReactions, accountSwitched: accountSwitchReset });
}
