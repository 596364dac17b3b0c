// Channels and the routes of notices.
import { queryOptions } from "@tanstack/react-query";
import { postJson, request, requestJson, sendJson } from "./http";
import { getJson, seg, type Json } from "./paths";
import { mutation, queryClient, refresh } from "./query";
import { optimistic } from "./optimistic";

export interface RoutesRecord {
  channels?: Json[];
  kinds?: { id: string; name: string }[];
  routes?: Record<string, string>;
  [key: string]: unknown;
}

export const routesQuery = () =>
  queryOptions({ queryKey: ["routes"], queryFn: getJson<RoutesRecord>("/space/routes"), refetchInterval: false });

// Only the changed kinds are sent; a failure puts back those kinds (a kind
// that had no route goes back to "app"); the routes are read again once the
// last of overlapping writes has settled.
export const changeRoutes = {
  mutationKey: ["routes"],
  ...optimistic<RoutesRecord, Record<string, string>>({
    key: ["routes"],
    write: (routes) => requestJson("/space/routes", sendJson("PUT", { routes })),
    apply: (current, change) => (current ? { ...current, routes: { ...current.routes, ...change } } : current),
    rollback: (current, old, change) => {
      if (!current) return current;
      const back: Record<string, string> = { ...current.routes };
      for (const kind of Object.keys(change)) back[kind] = old?.routes?.[kind] ?? "app";
      return { ...current, routes: back };
    },
    onSettled: () => {
      // This write still counts as running while its own onSettled runs.
      if (queryClient.isMutating({ mutationKey: ["routes"] }) <= 1) refresh([["routes"]]);
    },
  }),
};

const ROUTES = [["routes"]];
export const channelConfig = mutation(
  ({ id, values }: { id: string; values: Record<string, string> }) =>
    requestJson(`/space/channels/${seg(id)}/config`, sendJson("PUT", { values })),
  ROUTES,
);

export const startPairing = mutation(
  ({ id, target = "" }: { id: string; target?: string }) =>
    requestJson<Json>(`/space/channels/${seg(id)}/pair`, postJson({ target })),
  [["pairing"]],
);

// Read every 2 s until the pairing expired or succeeded; success refreshes the routes.
export const pairingQuery = (id: string) =>
  queryOptions({
    queryKey: ["pairing", id],
    queryFn: async ({ signal }) => {
      const reply = await requestJson<Json>(`/space/channels/${seg(id)}/pair`, { signal });
      if (reply?.state === "paired") refresh(ROUTES);
      return reply;
    },
    refetchInterval: (q) => (q.state.data?.state === "expired" || q.state.data?.state === "paired" ? false : 2000),
  });

export const verifyWechat = mutation(
  (code: string) => requestJson("/space/channels/wechat/verify", postJson({ code })),
  [["pairing"]],
);
export const removeChannel = mutation(
  (id: string) => request(`/space/channels/${seg(id)}`, { method: "DELETE" }),
  ROUTES,
);
export const testChannel = mutation(
  (id: string) => requestJson<Json>(`/space/channels/${seg(id)}/test`, { method: "POST" }),
  ROUTES,
);
export const removeCardChannel = mutation(() => request("/space/channels/card", { method: "DELETE" }), [["chat"]]);
