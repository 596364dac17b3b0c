// The framework's web side: the command call, channels, and the event module.
// Inside the program the native side defines `window.__TOVIX_INTERNALS__`
// before any page script runs; in a plain browser it is absent.

export interface Internals {
  readonly label: string;
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  channel(fn: (message: unknown) => void): number;
  dropChannel(id: number): void;
  listen(event: string, fn: (e: { event: string; payload: unknown }) => void): number;
  unlisten(event: string, id: number): void;
}

declare global {
  interface Window {
    __TOVIX_INTERNALS__?: Internals;
    __TOVIX_MICA__?: boolean;
  }
}

export function internals(): Internals | undefined {
  return typeof window === "undefined" ? undefined : window.__TOVIX_INTERNALS__;
}

function required(): Internals {
  const i = internals();
  if (!i) throw new Error("not running inside Tovix");
  return i;
}

// Calls a native command; resolves with its JSON reply, rejects with its error value.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const i = internals();
  if (!i) return Promise.reject(new Error("not running inside Tovix"));
  return i.invoke(cmd, args) as Promise<T>;
}

// An ordered stream of messages from native code, passed as a command argument.
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};

  constructor() {
    this.id = required().channel((m) => this.onmessage(m as T));
  }

  close(): void {
    internals()?.dropChannel(this.id);
  }

  toJSON(): { __tovixChannel: number } {
    return { __tovixChannel: this.id };
  }
}

export interface Event<T> {
  event: string;
  payload: T;
}
export type UnlistenFn = () => void;

// Listens for a native event (or one a page emitted); resolves with the function that stops it.
export async function listen<T>(event: string, handler: (e: Event<T>) => void): Promise<UnlistenFn> {
  const i = required();
  const id = i.listen(event, handler as (e: { event: string; payload: unknown }) => void);
  return () => i.unlisten(event, id);
}

export async function once<T>(event: string, handler: (e: Event<T>) => void): Promise<UnlistenFn> {
  let stop: UnlistenFn = () => {};
  stop = await listen<T>(event, (e) => {
    stop();
    handler(e);
  });
  return stop;
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit", { event, payload: payload ?? null });
}

export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}
