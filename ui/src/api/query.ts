// The page-wide query client with its cache defaults, the activity-based
// polling intervals, and writes that mark cache keys stale.
import { useEffect } from "react";
import {
  focusManager,
  MutationObserver,
  QueryClient,
  type MutationOptions,
  type QueryKey,
} from "@tanstack/react-query";
import { isApiError } from "./errors";

export const FRESH_MS = 2000;
export const ACTIVE_AFTER_MS = 30_000;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: FRESH_MS, refetchOnWindowFocus: true, retry: 1 },
      mutations: { retry: false },
    },
  });
}

export const queryClient = createQueryClient();

// Reads refetch when the window regains focus. The library only watches the
// page's visibility, which does not change when the user comes back to a
// window that stayed visible on the desktop, so focus counts too.
export function watchWindowFocus(): void {
  if (typeof window === "undefined") return;
  focusManager.setEventListener((handleFocus) => {
    const changed = () => handleFocus();
    window.addEventListener("visibilitychange", changed, false);
    window.addEventListener("focus", changed, false);
    return () => {
      window.removeEventListener("visibilitychange", changed);
      window.removeEventListener("focus", changed);
    };
  });
}
watchWindowFocus();

// ---- activity and polling ----

let busy = 0;
let releasedAt = Number.NEGATIVE_INFINITY;

// Active while a busy flag is set or for 30 s after the last one was released.
export function isActive(now = Date.now()): boolean {
  return busy > 0 || now - releasedAt < ACTIVE_AFTER_MS;
}

export function holdBusy(): () => void {
  busy += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    busy -= 1;
    releasedAt = Date.now();
  };
}

// While the flag is true the page counts as active.
export function useBusy(flag: boolean): void {
  useEffect(() => (flag ? holdBusy() : undefined), [flag]);
}

// The fast interval while the page is active, else the larger of the two.
export function pollInterval(fast: number, slow = 10_000): () => number {
  return () => (isActive() ? fast : Math.max(fast, slow));
}

// ---- writes ----

// A write that, on success, marks every listed cache key stale (active reads refetch).
export function mutation<TData, TVars = void>(
  fn: (vars: TVars) => Promise<TData>,
  keys: readonly QueryKey[],
): MutationOptions<TData, Error, TVars> {
  return {
    mutationFn: fn,
    onSuccess: () => {
      refresh(keys);
    },
  };
}

// Runs a catalogue write outside React through the page's mutation cache, as a
// mutation hook would: onMutate, onSuccess or onError, then onSettled, each once.
// The promise rejects with the write's error after onError has run.
export function runMutation<TData, TVars, TContext = unknown>(
  options: MutationOptions<TData, Error, TVars, TContext>,
  vars: TVars,
  client: QueryClient = queryClient,
): Promise<TData> {
  return new MutationObserver(client, options).mutate(vars);
}

export function refresh(keys: readonly QueryKey[]): void {
  for (const queryKey of keys) void queryClient.invalidateQueries({ queryKey });
}

// Retry rule of reads that only retry what may heal by itself: transport failures and 5xx.
export function retryTransient(times: number): (failures: number, error: unknown) => boolean {
  return (failures, error) => failures < times && isApiError(error) && (error.status === 0 || error.status >= 500);
}
