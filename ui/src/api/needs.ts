// Decisions and approvals waiting for the user ("needs").
import { infiniteQueryOptions, queryOptions, type MutationOptions } from "@tanstack/react-query";
import { postJson, requestJson } from "./http";
import { getItems, scoped, seg, withQuery, type Json } from "./paths";
import { mutation, pollInterval, refresh } from "./query";

export interface Need {
  id: string;
  type?: string;
  [key: string]: unknown;
}

// The waiting items of the open folder, or of one chat's line.
export const needsQuery = (folder: string | null, lineChat?: string | null) =>
  lineChat
    ? queryOptions({
        queryKey: ["needs", folder, "line", lineChat],
        queryFn: getItems<Need>(withQuery(scoped("/space/needs", folder), { thread: 1, chat: lineChat })),
        refetchInterval: pollInterval(2000),
      })
    : queryOptions({
        queryKey: ["needs", folder],
        queryFn: getItems<Need>(scoped("/space/needs", folder)),
        refetchInterval: pollInterval(2000),
      });

const AFTER_DECIDE = [["needs"], ["todo"], ["away"], ["chat"], ["decisions"], ["defaults"]];

export interface Decision {
  id: string;
  action: string;
  note?: string;
  policy?: unknown;
  digest?: unknown;
}

// Afterwards, whether it worked or not, the lists are read again.
export const decide: MutationOptions<unknown, Error, Decision> = {
  mutationFn: ({ id, action, note = "", policy, digest }) =>
    requestJson(
      `/space/needs/${seg(id)}/${seg(action)}`,
      postJson({ note, via: "app", ...(policy !== undefined && { policy }), ...(digest !== undefined && { digest }) }),
    ),
  onSettled: () => refresh(AFTER_DECIDE),
};

const needAction = (action: "skip" | "dismiss" | "reask") =>
  mutation(
    (id: string) => requestJson(`/space/needs/${seg(id)}/${action}`, { method: "POST" }),
    [["needs"], ["todo"], ["away"], ["chat"], ["decisions"]],
  );
export const skipNeed = needAction("skip");
export const dismissNeed = needAction("dismiss");
export const reaskNeed = needAction("reask");

export const answerNeed = mutation(
  ({ id, answers }: { id: string; answers: unknown }) =>
    requestJson(`/space/needs/${seg(id)}/answer`, postJson({ answers })),
  [["needs"], ["todo"], ["away"], ["chat"]],
);

export const handoverDone = mutation(
  ({ taskId, note = "" }: { taskId: string; note?: string }) =>
    requestJson(`/space/handover/${seg(taskId)}/done`, postJson({ note })),
  [["chat"], ["todo"], ["needs"]],
);

export interface DecisionsPage {
  items: (Json & { decidedAt?: unknown })[];
  more?: boolean;
  // On the first page: approved spending of the period, in cents.
  spendCents?: number;
}

// The decisions log, 50 at a time while the reply says there are more.
export const decisionsQuery = (kind?: string | null) =>
  infiniteQueryOptions({
    queryKey: ["decisions", kind ?? null],
    queryFn: ({ pageParam, signal }) =>
      requestJson<DecisionsPage>(
        withQuery("/space/decisions", { limit: 50, kind, before: pageParam as string | number | null }),
        { signal },
      ),
    initialPageParam: null as string | number | null,
    getNextPageParam: (last: DecisionsPage) => {
      const end = last.items?.[last.items.length - 1]?.decidedAt;
      return last.more && (typeof end === "string" || typeof end === "number") ? end : undefined;
    },
    refetchInterval: false,
  });
