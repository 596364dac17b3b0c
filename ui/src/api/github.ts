// Code sources: the GitHub connection and the folders' code changes.
import { queryOptions, type MutationOptions } from "@tanstack/react-query";
import { postJson, request, requestJson } from "./http";
import { getItems, getJson, seg, withQuery, type Json } from "./paths";
import { mutation, queryClient, refresh } from "./query";
import { sessionGeneration } from "./http";

export const githubQuery = () => queryOptions({ queryKey: ["github"], queryFn: getJson<Json>("/space/github") });

export const reposQuery = (q: string) =>
  queryOptions({
    queryKey: ["github", "repos", q],
    queryFn: getItems<Json>(withQuery("/space/github/repos", { q })),
    retry: false,
  });

export const connectGithub = mutation(
  () => requestJson<{ url: string }>("/space/github/connect?app=1", { method: "POST" }),
  [],
);

// Every query parameter of the callback address, as an object.
export function callbackFields(callback: string): Record<string, string> {
  return Object.fromEntries(new URL(callback).searchParams);
}
export const finishGithub = mutation(
  (callback: string) => requestJson("/space/github/finish", postJson(callbackFields(callback))),
  [["github"]],
);

export const disconnectGithub = mutation(() => request("/space/github", { method: "DELETE" }), [["github"]]);

const SOURCES = [["projects"], ["project"], ["changes"]];
export const addSource = mutation(
  ({ folder, ...fields }: { folder: string } & Json) =>
    requestJson(`/space/projects/${seg(folder)}/sources`, postJson(fields)),
  SOURCES,
);
export const removeSource = mutation(
  ({ folder, source }: { folder: string; source: string }) =>
    request(`/space/projects/${seg(folder)}/sources/${seg(source)}`, { method: "DELETE" }),
  SOURCES,
);

export interface Change {
  id?: string;
  source?: string;
  pr?: unknown;
  [key: string]: unknown;
}

export const changesQuery = (folder: string) =>
  queryOptions({
    queryKey: ["changes", folder],
    queryFn: getItems<Change>(`/space/projects/${seg(folder)}/changes`),
    staleTime: Number.POSITIVE_INFINITY,
    refetchOnMount: "always",
  });

// Opens a pull request; its `pr` is written onto that change in the cache.
export const openPullRequest: MutationOptions<
  { pr?: unknown } & Json,
  Error,
  { folder: string; source: string },
  number
> = {
  onMutate: () => sessionGeneration(),
  mutationFn: ({ folder, source }) => requestJson(`/space/projects/${seg(folder)}/changes/pr`, postJson({ source })),
  onSuccess: (reply, { folder, source }, generation) => {
    if (generation === sessionGeneration()) {
      queryClient.setQueryData<Change[]>(["changes", folder], (list) =>
        list?.map((c) => (c.source === source ? { ...c, pr: reply?.pr } : c)),
      );
    }
    refresh([["chat"], ["projects"], ["project"]]);
  },
};
