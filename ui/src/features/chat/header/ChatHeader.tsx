// The chat page's header: the mascot button, the title with its menu, and the
// filed strip when the assistant put this chat into a folder.
import { useQuery } from "@tanstack/react-query";
import { assistantQuery, queryClient, todoQuery, type AssistantState, type Json } from "../../../api";
import type { MenuEntry } from "../../../kit";
import { nav } from "../../../nav";
import { waitingCount } from "../../../api";
import { mascotBadge } from "./badge";
import { FiledStrip, type Filed } from "./FiledStrip";
import { MascotButton } from "./MascotButton";
import { TitleButton, type HeaderChannel } from "./TitleMenu";

const waitingHandover = (todo: Json | undefined) =>
  Array.isArray(todo?.waiting) && (todo.waiting as Json[]).some((w) => w?.type === "handover");

// The assistant's own chat, as Ctrl+Shift+A opens it.
function openAssistant(): void {
  const s = queryClient.getQueryData<AssistantState>(assistantQuery().queryKey);
  const folder = s?.deskProjectId || s?.projectId;
  if (typeof folder === "string" && folder) nav.assistant(folder);
}

export interface ChatHeaderProps {
  title: string;
  busy: boolean;
  channel?: HeaderChannel | null;
  // The chat's own entries are in the menu (rename, pin, move…).
  own: boolean;
  entries: readonly MenuEntry[];
  // This chat's record asks for a hand-over.
  handover: boolean;
  // The chat the filed strip answers for, and where the assistant filed it.
  chat: string | null;
  filed: Filed | null;
}

export function ChatHeader({ title, busy, channel, own, entries, handover, chat, filed }: ChatHeaderProps) {
  const todo = useQuery(todoQuery()).data;
  const assistant = useQuery(assistantQuery()).data;
  const badge = mascotBadge({
    waiting: waitingCount(todo),
    calling: assistant?.status === "reaching" || handover || waitingHandover(todo),
  });
  return (
    <header className="chat-head drag">
      <MascotButton badge={badge} onOpen={openAssistant} />
      <div className="chat-head-main">
        <TitleButton title={title} busy={busy} channel={channel} own={own} entries={entries} />
        {filed && chat && <FiledStrip key={chat} chat={chat} filed={filed} />}
      </div>
    </header>
  );
}
