// Paging back: older pages of 50 before the first stored message, prepended
// to the read's window while it holds a full page, until a page comes short.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { showToast } from "../../kit";
import { olderMessages } from "../../api/localchat/chat";
import { offersOlder, PAGE, shownList, storedOf, type Message } from "./view";

export interface PagingOptions {
  // The scrolling box; a prepended page keeps what the user was looking at in place.
  scroller: RefObject<HTMLElement | null>;
  readable: boolean;
  folder: string | null;
  chat: string | null;
  // The read's window of messages.
  messages: readonly Message[];
}

export function usePaging({ scroller, readable, folder, chat, messages }: PagingOptions) {
  const [older, setOlder] = useState<{ messages: Message[]; exhausted: boolean }>({ messages: [], exhausted: false });
  const fetching = useRef(false);
  const anchor = useRef<number | null>(null);
  const list = useMemo(() => shownList(older.messages, messages), [older.messages, messages]);
  const more = offersOlder(messages, older.exhausted);

  // True when a page with messages came.
  const loadOlder = useCallback(async () => {
    if (fetching.current || !readable) return false;
    const stored = storedOf(list);
    if (!more || stored.length === 0) return false;
    fetching.current = true;
    const el = scroller.current;
    try {
      const page = await olderMessages(folder, chat, stored[0].seq, PAGE);
      const got = Array.isArray(page?.messages) ? page.messages : [];
      anchor.current = el ? el.scrollHeight - el.scrollTop : null;
      setOlder((o) => ({ messages: shownList(got, o.messages), exhausted: got.length < PAGE }));
      return got.length > 0;
    } catch {
      setOlder((o) => ({ ...o, exhausted: true }));
      showToast("更早的记录没读出来");
      return false;
    } finally {
      fetching.current = false;
    }
  }, [readable, list, more, folder, chat, scroller]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && anchor.current !== null) {
      el.scrollTop = el.scrollHeight - anchor.current;
      anchor.current = null;
    }
  }, [older.messages.length, scroller]);

  // `more`: older pages are still offered.
  return { list, more, loadOlder };
}
