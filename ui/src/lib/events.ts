// The page's own events between parts that do not hold each other: every name
// with what it carries, sent on the window as "tovix:<name>".
export interface PageEvents {
  // A sentence for the open chat, sent as if it had been typed (a block's ask).
  say: string;
  // Stop the open chat's running turn (Ctrl+.).
  stop: void;
  // Files for the open chat's composer; `folders` are those of them dropped as folders.
  attach: { files: readonly File[]; folders?: readonly File[] };
  // Open the chat list's search (Ctrl+K).
  search: void;
  // Fold or unfold the right panel (Ctrl+Alt+\).
  "toggle-right": void;
  // An address waits in the web panel's pending slot.
  "web-open": void;
  // The composer's call button.
  call: void;
  // Whether a voice call is under way.
  calling: boolean;
  // Whether new replies are read aloud.
  speak: boolean;
  // The program hid the main window.
  "main-closed": void;
}

export type PageEvent = keyof PageEvents;

type Payload<N extends PageEvent> = PageEvents[N] extends void ? [] : [payload: PageEvents[N]];

const wire = (name: PageEvent) => `tovix:${name}`;

export function emit<N extends PageEvent>(name: N, ...payload: Payload<N>): void {
  window.dispatchEvent(new CustomEvent(wire(name), { detail: payload[0] }));
}

// Calls `fn` with each payload of the event until the returned function is called.
export function on<N extends PageEvent>(name: N, fn: (payload: PageEvents[N]) => void): () => void {
  const listener = (e: Event) => fn((e as CustomEvent<PageEvents[N]>).detail);
  window.addEventListener(wire(name), listener);
  return () => window.removeEventListener(wire(name), listener);
}
