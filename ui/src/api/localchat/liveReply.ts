// The live text of a reply being written, from the chat's event stream.
import { useEffect, useState } from "react";
import { openEventStream, type EventStream } from "../../bridge/native";
import { subscribeOffline } from "../http";
import { reconnecting, type Reconnecting } from "../streams";

interface LiveEvent {
  type?: string;
  text?: unknown;
}

// Applies one stream message to the text; unreadable messages change nothing.
export function applyLiveMessage(text: string, data: string): string {
  let e: LiveEvent;
  try {
    e = JSON.parse(data) as LiveEvent;
  } catch {
    return text;
  }
  if (!e || typeof e !== "object") return text;
  const piece = typeof e.text === "string" ? e.text : "";
  switch (e.type) {
    case "start":
    case "reset":
      return "";
    case "snapshot":
      return piece;
    case "delta":
      return text + piece;
    default:
      return text;
  }
}

// Follows one chat's stream: the text survives one dropped connection and is
// emptied from the second failure in a row on.
export function followLiveReply(
  chat: string,
  onText: (update: (text: string) => string) => void,
  open: (address: string) => EventStream = openEventStream,
): Reconnecting {
  const address = `/api/space/stream?chat=${encodeURIComponent(chat)}`;
  const follow = reconnecting(address, open, {
    message: (data) => onText((t) => applyLiveMessage(t, data)),
    error: (before) => {
      if (before > 0) onText(() => "");
    },
  });
  // Back online, or the page-wide offline flag changed: connect again at once.
  const kick = () => follow.kick();
  const stopOffline = subscribeOffline(kick);
  if (typeof window !== "undefined") window.addEventListener("online", kick);
  return {
    kick,
    stop() {
      stopOffline();
      if (typeof window !== "undefined") window.removeEventListener("online", kick);
      follow.stop();
    },
  };
}

export function useLiveReply(chat: string | null, enabled: boolean, resetKey?: unknown): string {
  const [text, setText] = useState("");
  useEffect(() => setText(""), [chat, resetKey]);
  useEffect(() => {
    if (!chat || !enabled) return;
    return followLiveReply(chat, setText).stop;
  }, [chat, enabled]);
  return text;
}
