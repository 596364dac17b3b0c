// Devices ("hands"), the cloud browser and signed-in sessions.
import { queryOptions } from "@tanstack/react-query";
import { postJson, request, requestJson, sendJson } from "./http";
import { getItems, getJson, seg, type Json, type ListReply } from "./paths";
import { mutation, pollInterval } from "./query";

export interface Device {
  id: string;
  name?: string;
  systemName?: string;
  kind?: string;
  online?: boolean;
  lastSeen?: number;
  preferred?: boolean;
  [key: string]: unknown;
}

// The whole reply is kept; its `items` are the devices.
export const handsQuery = () =>
  queryOptions({ queryKey: ["hands"], queryFn: getJson<ListReply<Device>>("/space/hands"), refetchInterval: 10_000 });

const HANDS = [["hands"]];
export const makeDefaultDevice = mutation(
  (id: string) => requestJson(`/space/hands/${seg(id)}/default`, { method: "POST" }),
  HANDS,
);
export const renameDevice = mutation(
  ({ id, name }: { id: string; name: string }) => requestJson(`/space/hands/${seg(id)}`, sendJson("PATCH", { name })),
  HANDS,
);
// The password goes as a JSON body of the DELETE.
export const removeDevice = mutation(
  ({ id, password }: { id: string; password?: string }) =>
    request(
      `/space/hands/${seg(id)}`,
      password === undefined ? { method: "DELETE" } : sendJson("DELETE", { password }),
    ),
  HANDS,
);

export const appNotesQuery = () =>
  queryOptions({
    queryKey: ["app-notes"],
    queryFn: getItems<Json>("/space/hands/app-notes"),
    refetchInterval: false,
    retry: false,
  });
export const deleteAppNote = mutation(
  (id: string) => request(`/space/hands/app-notes/${seg(id)}`, { method: "DELETE" }),
  [["app-notes"]],
);

export const browserQuery = () =>
  queryOptions({
    queryKey: ["browser"],
    queryFn: getJson<Json>("/space/browser"),
    refetchInterval: false,
    retry: false,
  });
export const signOutOfSite = mutation(
  (site: string) => request(`/space/browser/sites/${seg(site)}`, { method: "DELETE" }),
  [["browser"]],
);
export const signOutOfAllSites = mutation(
  () => request("/space/browser/sites", { method: "DELETE" }),
  [["browser"], ["browser-tabs"], ["storage"]],
);

export const browserTabsQuery = () =>
  queryOptions({
    queryKey: ["browser-tabs"],
    queryFn: getJson<Json>("/space/browser/tabs"),
    refetchInterval: pollInterval(2000),
  });
export const openBrowserTab = mutation(
  (url: string) => requestJson<{ id: string }>("/space/browser/tabs", postJson({ url })),
  [["browser-tabs"]],
);
export const closeBrowserTab = mutation(
  (id: string) => request(`/space/browser/tabs/${seg(id)}`, { method: "DELETE" }),
  [["browser-tabs"]],
);

export const sessionsQuery = () =>
  queryOptions({ queryKey: ["sessions"], queryFn: getItems<Json>("/space/sessions"), refetchInterval: false });
export const endSession = mutation(
  ({ id, password }: { id: string; password?: string }) =>
    request(`/space/sessions/${seg(id)}`, sendJson("DELETE", { password })),
  [["sessions"]],
);
export const endOtherSessions = mutation(
  (password?: string) => requestJson("/space/sessions/end-others", postJson({ password })),
  [["sessions"]],
);

export const securityLogQuery = () =>
  queryOptions({
    queryKey: ["security-log"],
    queryFn: getItems<Json>("/space/security-log"),
    refetchInterval: false,
    retry: false,
  });

export const deleteSpaceCode = mutation(() => requestJson("/space/delete/code", { method: "POST" }), []);
export const deleteSpace = mutation((fields: Json) => requestJson("/space/delete", postJson(fields)), []);
export const deleteHealthData = mutation(() => request("/space/health", { method: "DELETE" }), []);
// How many journal entries and lab files the health deletion would take; null when unreadable.
export const healthCounts = async (): Promise<{ entries: number | null; files: number | null }> => {
  const count = (path: string, key: string) =>
    requestJson<Json>(path).then(
      (r) => (Array.isArray(r[key]) ? (r[key] as unknown[]).length : null),
      () => null,
    );
  const [entries, files] = await Promise.all([
    count("/space/health/journal?days=400", "entries"),
    count("/space/health/labs", "files"),
  ]);
  return { entries, files };
};
export const deleteLocationData = mutation(() => request("/space/location", { method: "DELETE" }), []);
