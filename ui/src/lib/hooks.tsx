// Thin hooks pages share: fetching one API path, and running one busy action at a time.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../kit/stores/toasts";

// A GET of an API path through the page's HTTP client.
export type PathGetter = <T>(path: string, signal: AbortSignal) => Promise<T>;

export interface PathFetch<T> {
  data: T | undefined;
  error: string | null;
  loading: boolean;
  reload: () => void;
  refetch: () => void;
}

// Fetches `path` (nothing when null). A new path aborts the old request; while
// the same path is fetched again the old data stays. `reload` drops the data
// first, `refetch` keeps it.
export function usePathFetch<T>(path: string | null | undefined, get: PathGetter): PathFetch<T> {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [round, setRound] = useState(0);
  const getter = useRef(get);
  getter.current = get;
  const shownPath = useRef<string | null | undefined>(undefined);

  useEffect(() => {
    if (shownPath.current !== path) {
      shownPath.current = path;
      setData(undefined);
    }
    if (!path) {
      setLoading(false);
      setError(null);
      return;
    }
    const abort = new AbortController();
    setLoading(true);
    setError(null);
    getter.current<T>(path, abort.signal).then(
      (d) => {
        if (abort.signal.aborted) return;
        setData(d);
        setLoading(false);
      },
      (e: unknown) => {
        if (abort.signal.aborted) return;
        setError(errorMessage(e));
        setLoading(false);
      },
    );
    return () => abort.abort();
  }, [path, round]);

  const refetch = useCallback(() => setRound((r) => r + 1), []);
  const reload = useCallback(() => {
    setData(undefined);
    setRound((r) => r + 1);
  }, []);
  return { data, error, loading, reload, refetch };
}

export interface BusyRunner {
  busy: boolean;
  error: string | null;
  run: (action: () => Promise<unknown> | unknown) => Promise<boolean>;
}

// One action at a time: a second call while one runs returns false at once.
export function useBusyRunner(): BusyRunner {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const run = useCallback(async (action: () => Promise<unknown> | unknown) => {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      await action();
      return true;
    } catch (e) {
      setError(errorMessage(e) || "没办成，再试一次");
      return false;
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, error, run };
}

export function LoadingLine({
  error,
  loading,
  onRetry,
}: {
  error?: string | null;
  loading?: boolean;
  onRetry?: () => void;
}) {
  if (error)
    return (
      <div className="loading-line f-sub" role="alert">
        <span className="c-warn">{error}</span>
        {onRetry && (
          <button type="button" className="btn press ring link small" onClick={onRetry}>
            重试
          </button>
        )}
      </div>
    );
  if (loading) return <div className="loading-line f-sub c-muted">正在读取…</div>;
  return null;
}
