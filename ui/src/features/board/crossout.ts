// Crossing out reminders: a crossed one hides at once and is deleted five
// seconds later, or as soon as another is crossed or the board closes;
// "撤销" within those seconds keeps it. A failed delete brings it back.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { deleteSchedule, runMutation } from "../../api";
import { closeToast, showToast } from "../../kit";

export const CROSS_OUT_MS = 5000;

export interface Reminder {
  id: string;
  title: string;
}

interface Pending {
  item: Reminder;
  timer: ReturnType<typeof setTimeout>;
  toast: number;
}

export function useCrossOut(): { hidden: ReadonlySet<string>; cross: (item: Reminder) => void } {
  const client = useQueryClient();
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const pending = useRef<Pending | null>(null);

  const show = useCallback((id: string) => {
    setHidden((h) => {
      const next = new Set(h);
      next.delete(id);
      return next;
    });
  }, []);

  const commit = useCallback(() => {
    const p = pending.current;
    if (!p) return;
    pending.current = null;
    clearTimeout(p.timer);
    closeToast(p.toast);
    runMutation(deleteSchedule, p.item.id, client).catch((e: Error) => {
      show(p.item.id);
      showToast(`没划掉：${e.message}`);
    });
  }, [client, show]);

  const cross = useCallback(
    (item: Reminder) => {
      commit();
      setHidden((h) => new Set(h).add(item.id));
      const undo = () => {
        if (pending.current?.item.id !== item.id) return;
        clearTimeout(pending.current.timer);
        closeToast(pending.current.toast);
        pending.current = null;
        show(item.id);
      };
      const toast = showToast(`已划掉「${item.title}」`, {
        ms: CROSS_OUT_MS,
        action: { label: "撤销", onClick: undo },
      });
      pending.current = { item, timer: setTimeout(commit, CROSS_OUT_MS), toast };
    },
    [commit, show],
  );

  // Closing the board sends what is still pending.
  useEffect(() => commit, [commit]);

  return { hidden, cross };
}
