// The main column's page: a rail page, mail, the board, a stand-in, the chat area or the home page.
import { useQuery } from "@tanstack/react-query";
import { assistantQuery } from "../../../api";
import { SkeletonRows } from "../../../kit";
import { useNav } from "../../../nav";
import { railPage } from "../../../features/settings/rails";
import { MailPage } from "../../../features/mail/MailPage";
import { HomePage } from "../../../features/home/HomePage";
import { BoardPage } from "../../../features/board/Board";
import { isTab } from "../../../features/board/texts";
import { ChatArea } from "./ChatArea";
import { PlaceStandIn } from "./PlaceStandIn";

export function PageSwitch() {
  const rail = useNav((s) => s.rail);
  const page = useNav((s) => s.page);
  const folder = useNav((s) => s.projectId);
  const composing = useNav((s) => s.composingNewChat);
  const boardStart = useNav((s) => s.boardStart);
  const assistant = useQuery(assistantQuery());
  const place = rail && railPage(rail);
  if (place)
    return (
      <div className="page-frame rail-page">
        <div className="page-band drag" />
        {place}
      </div>
    );
  if (rail === "mail") return <MailPage />;
  if (rail === "board") return <BoardPage key={String(boardStart)} start={isTab(boardStart) ? boardStart : null} />;
  if (rail) return <PlaceStandIn rail={rail} />;
  if ((page === "chat" && folder) || composing || (page === "home" && assistant.data?.projectId)) return <ChatArea />;
  if (assistant.isPending)
    return (
      <div className="page-frame">
        <SkeletonRows count={3} />
      </div>
    );
  return <HomePage />;
}
