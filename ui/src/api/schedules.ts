// Schedules.
import { queryOptions } from "@tanstack/react-query";
import { postJson, request, requestJson, sendJson } from "./http";
import { getJson, seg, type Json } from "./paths";
import { mutation } from "./query";

export const schedulesQuery = () =>
  queryOptions({ queryKey: ["schedules"], queryFn: getJson<Json>("/space/schedules/all"), refetchInterval: 15_000 });

const SCHEDULES = [["schedules"]];
export const createSchedule = mutation(
  (schedule: Json) => requestJson("/space/schedules/standalone", postJson(schedule)),
  SCHEDULES,
);

export const scheduleHistoryQuery = (id: string) =>
  queryOptions({ queryKey: ["schedule-history", id], queryFn: getJson<Json>(`/space/schedules/${seg(id)}/history`) });

export const changeSchedule = mutation(
  ({ id, ...fields }: { id: string } & Json) => requestJson(`/space/schedules/${seg(id)}`, sendJson("PATCH", fields)),
  [["schedules"], ["schedule-preview"]],
);
export const runSchedule = mutation(
  (id: string) => requestJson(`/space/schedules/${seg(id)}/run`, { method: "POST" }),
  SCHEDULES,
);
export const deleteSchedule = mutation(
  (id: string) => request(`/space/schedules/${seg(id)}`, { method: "DELETE" }),
  [["schedules"], ["todo"]],
);

export const schedulePreviewQuery = (draft: Json) =>
  queryOptions({
    queryKey: ["schedule-preview", draft],
    queryFn: ({ signal }) => requestJson<Json>("/space/schedules/preview", { ...postJson(draft), signal }),
    staleTime: 30_000,
    retry: false,
  });
