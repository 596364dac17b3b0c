// The open approvals of the chat on screen, shown after its messages.
import { useQuery } from "@tanstack/react-query";
import { needsQuery } from "../../api";
import { NeedCard } from "./NeedCard";

export function ChatNeeds({ folder, chat }: { folder: string | null; chat: string | null }) {
  const needs = useQuery({ ...needsQuery(folder, chat), enabled: folder !== null }).data ?? [];
  const approvals = needs.filter((n) => n.type === "approval");
  if (approvals.length === 0) return null;
  return (
    <div className="chat-needs">
      {approvals.map((n) => (
        <NeedCard key={n.id} need={n} />
      ))}
    </div>
  );
}
