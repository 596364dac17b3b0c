// An event stream that opens again after it fails: after min(30 s, 1 s x 2^n)
// for the n-th failure in a row; an opened stream resets the count.
import type { EventStream } from "../bridge/native";

export const STREAM_RETRY_MAX_MS = 30_000;

export interface StreamHandlers {
  open?: () => void;
  message: (data: string) => void;
  // `failures`: the failures in a row before this one.
  error?: (failures: number) => void;
}

export interface Reconnecting {
  stop(): void;
  // Forget the failures and connect again at once.
  kick(): void;
}

export function reconnecting(
  address: string,
  open: (address: string) => EventStream,
  handlers: StreamHandlers,
): Reconnecting {
  let stream: EventStream | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let failures = 0;
  let stopped = false;

  const clear = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    stream?.close();
    stream = null;
  };

  const connect = () => {
    clear();
    if (stopped) return;
    const s = open(address);
    stream = s;
    s.onopen = () => {
      if (stream !== s) return;
      failures = 0;
      handlers.open?.();
    };
    s.onmessage = (e) => {
      if (stream === s) handlers.message(e.data);
    };
    s.onerror = () => {
      if (stream !== s) return;
      clear();
      handlers.error?.(failures);
      const delay = Math.min(STREAM_RETRY_MAX_MS, 1000 * 2 ** failures);
      failures += 1;
      timer = setTimeout(connect, delay);
    };
  };

  connect();
  return {
    stop() {
      stopped = true;
      clear();
    },
    kick() {
      failures = 0;
      connect();
    },
  };
}
