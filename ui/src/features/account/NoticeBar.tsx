// The notice bar: the first of the service's announcements that is current
// and not closed, until the user closes it.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { announcementsQuery } from "../../api";
import { openOutside } from "../../bridge/native";
import { Button, Icon } from "../../kit";
import { currentNotice, readClosed, storeClosed, type Announcement } from "./notices";

export function NoticeBar() {
  const list = useQuery(announcementsQuery());
  const [closed, setClosed] = useState(readClosed);
  const items = Array.isArray(list.data?.items) ? (list.data.items as Announcement[]) : [];
  const notice = currentNotice(items, closed, Date.now() / 1000);
  if (!notice) return null;
  const update = notice.level === "update";
  const close = () => {
    const next = [...closed, notice.id];
    storeClosed(next);
    setClosed(next);
  };
  return (
    <div className="notice-bar" role="status">
      <Icon name={update ? "arrow.clockwise" : "info.circle"} />
      <span className="notice-text">{notice.text}</span>
      {notice.link && (
        <Button kind="link" small onClick={() => void openOutside(notice.link!)}>
          {update ? "去更新" : "看看"}
        </Button>
      )}
      <Button small onClick={close}>
        关掉
      </Button>
    </div>
  );
}
