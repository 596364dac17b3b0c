// The main window's frame: the places rail, the resizable sidebar, the main
// column with the current page and, on the chat page, the resizable right
// panel. Pages that come later (home, mail, board and the rest) show a plain
// frame with their name until they land.
import { useEffect } from "react";
import { useQuery } from "@tanstack/react-query";
import { assistantQuery } from "../../../api";
import { useOutboxFlush } from "../../../features/chat/ChatPage";
import { nav, useNav } from "../../../nav";
import { PageSwitch } from "./PageSwitch";
import { PlacesRail } from "./PlacesRail";
import { Sidebar } from "./Sidebar";
import { SidebarToggle } from "./SidebarToggle";
import "./desk.css";

export { openPlace } from "./PlacesRail";
export { PANELS } from "./ChatArea";
export { PanelFrame } from "./PanelFrame";

export function DeskLayout() {
  const rail = useNav((s) => s.rail);
  const page = useNav((s) => s.page);
  const composing = useNav((s) => s.composingNewChat);
  const assistant = useQuery(assistantQuery()).data;
  const hasSidebar = rail === null || rail === "projects" || rail === "schedules";
  useOutboxFlush();

  // A new chat when the desk would otherwise open on the home page of an assistant with a desk folder.
  useEffect(() => {
    if (rail === null && page === "home" && !composing && assistant?.projectId) nav.newChat();
  }, [rail, page, composing, assistant?.projectId]);

  return (
    <div className="desk">
      <PlacesRail />
      {hasSidebar ? (
        <Sidebar />
      ) : rail === "mail" || rail === "org" ? (
        <div className="flat-strip drag">
          <SidebarToggle />
        </div>
      ) : null}
      <main className="desk-main">
        <PageSwitch />
      </main>
    </div>
  );
}
