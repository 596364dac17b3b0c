// The places rail: the pill of places with the waiting badge on 对话, and the account button.
import { useQuery } from "@tanstack/react-query";
import { todoQuery, waitingCount, type Json } from "../../../api";
import { nav, useNav, type Rail } from "../../../nav";
import { badgeText } from "./sizes";
import { AccountButton } from "./AccountButton";

type PlaceId = "chat" | "projects" | "health" | "mail" | "org" | "schedules";
const PLACES: readonly { id: PlaceId; name: string }[] = [
  { id: "chat", name: "对话" },
  { id: "projects", name: "文件夹" },
  { id: "health", name: "身体" },
  { id: "mail", name: "邮箱" },
  { id: "org", name: "组织" },
  { id: "schedules", name: "定时计划" },
];
const PILL: readonly PlaceId[] = ["chat", "health", "mail", "org"];

function currentPlace(rail: Rail | null): PlaceId | Rail {
  return rail ?? "chat";
}

function waitingOf(todo: Json | undefined): { count: number; first: Json | null } {
  const list = Array.isArray(todo?.waiting) ? (todo.waiting as Json[]) : [];
  return { count: waitingCount(todo), first: list[0] ?? null };
}

export function openPlace(id: PlaceId): void {
  if (id === "chat") nav.newChat();
  else nav.rail(id);
}

export function PlacesRail() {
  const rail = useNav((s) => s.rail);
  const stage = useNav((s) => s.stage);
  const todo = useQuery(todoQuery()).data;
  const { count, first } = waitingOf(todo);
  const place = currentPlace(rail);
  return (
    <nav className="rail" aria-label="地方">
      <div className="rail-band drag" />
      <div className="rail-pill">
        {PILL.map((id) => {
          const n = PLACES.findIndex((p) => p.id === id) + 1;
          const name = PLACES[n - 1].name;
          const current =
            stage !== "tovix" && (place === id || (id === "chat" && (place === "projects" || place === "schedules")));
          return (
            <button
              key={id}
              type="button"
              className={current ? "rail-btn ring current" : "rail-btn ring"}
              title={`${name} Ctrl+${n}`}
              aria-keyshortcuts={`Control+${n}`}
              aria-current={current ? "page" : undefined}
              onClick={() => openPlace(id)}
            >
              {name}
              {id === "chat" && count > 0 && (
                <span
                  className="rail-badge"
                  role="button"
                  title="下一件等你的 Ctrl+J"
                  aria-label={`${name}，${count} 件等你拍板`}
                  onClick={(e) => {
                    e.stopPropagation();
                    if (typeof first?.projectId === "string") nav.chat(first.projectId);
                  }}
                >
                  {badgeText(count)}
                </span>
              )}
            </button>
          );
        })}
      </div>
      <AccountButton />
    </nav>
  );
}
