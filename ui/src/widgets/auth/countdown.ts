import { useCallback, useEffect, useState } from "react";
import { RESEND_SECONDS } from "../../lib/inputs";

// Seconds left before another code may be sent; `start` begins the minute.
export function useCountdown(): [number, () => void, () => void] {
  const [left, setLeft] = useState(0);
  useEffect(() => {
    if (left <= 0) return;
    const t = setTimeout(() => setLeft((n) => n - 1), 1000);
    return () => clearTimeout(t);
  }, [left]);
  const start = useCallback(() => setLeft(RESEND_SECONDS), []);
  const clear = useCallback(() => setLeft(0), []);
  return [left, start, clear];
}
