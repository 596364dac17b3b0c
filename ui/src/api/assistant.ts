// Skills, memory, modules, the assistant itself, its persona, the profile and defaults.
import { queryOptions } from "@tanstack/react-query";
import { postJson, request, requestJson, sendJson } from "./http";
import { getItems, getJson, seg, withQuery, type Json } from "./paths";
import { mutation, queryClient } from "./query";
import { optimistic } from "./optimistic";

export const skillsQuery = () =>
  queryOptions({ queryKey: ["skills"], queryFn: getItems<Json>("/space/skills"), refetchInterval: false });
export const skillQuery = (name: string) =>
  queryOptions({
    queryKey: ["skill", name],
    queryFn: getJson<Json>(`/space/skills/${seg(name)}`),
    refetchInterval: false,
  });

const SKILLS = [["skills"], ["skill"]];
export const saveSkills = mutation((skills: Json) => requestJson("/space/skills", sendJson("PUT", skills)), SKILLS);
export const revertSkill = mutation(
  (name: string) => requestJson(`/space/skills/${seg(name)}/revert`, { method: "POST" }),
  SKILLS,
);
export const deleteSkill = mutation(
  (name: string) => request(`/space/skills/${seg(name)}`, { method: "DELETE" }),
  SKILLS,
);
export const checkSkills = mutation(() => requestJson<Json>("/space/skills/check", { method: "POST" }), SKILLS);
export const installSkill = mutation(
  (from: { market: string } | { url: string }) =>
    "market" in from
      ? requestJson(`/space/skills/market/${seg(from.market)}`, { method: "POST" })
      : requestJson("/space/skills", postJson({ url: from.url })),
  SKILLS,
);

export const memoryQuery = () =>
  queryOptions({ queryKey: ["memory"], queryFn: getJson<Json>("/space/memory"), refetchInterval: 15_000 });
const MEMORY = [["memory"]];
export const addMemory = mutation((entry: Json) => requestJson("/space/memory", postJson(entry)), MEMORY);
export const changeMemory = mutation(
  ({ id, ...entry }: { id: string } & Json) => requestJson(`/space/memory/${seg(id)}`, sendJson("PUT", entry)),
  MEMORY,
);
export const deleteMemory = mutation(
  ({ id, scope }: { id: string; scope?: string }) =>
    request(withQuery(`/space/memory/${seg(id)}`, { scope }), { method: "DELETE" }),
  MEMORY,
);
export const restoreMemory = mutation(
  (scope: string) => requestJson("/space/memory/restore", postJson({ scope })),
  MEMORY,
);

export const modulesQuery = () =>
  queryOptions({
    queryKey: ["modules"],
    queryFn: getItems<Json>("/space/modules"),
    refetchInterval: false,
    staleTime: 30_000,
  });
export const switchModule = mutation(
  ({ id, enabled, settings = {} }: { id: string; enabled: boolean; settings?: Json }) =>
    requestJson(`/space/modules/${seg(id)}`, sendJson("PUT", { enabled, settings })),
  [["modules"], ["defaults"]],
);

export interface AssistantState {
  status?: string;
  doing?: string;
  projectId?: string;
  deskProjectId?: string;
  name?: string;
  [key: string]: unknown;
}

// Read every 2 s while the assistant is at work, else every 15 s.
export const assistantQuery = () =>
  queryOptions({
    queryKey: ["tovix"],
    queryFn: getJson<AssistantState>("/space/tovix"),
    refetchInterval: (q) => (q.state.data?.status !== "idle" ? 2000 : 15_000),
  });
export const changeAssistant = mutation(
  (fields: Json) => requestJson("/space/tovix", sendJson("PATCH", fields)),
  [["tovix"], ["projects"], ["recent-threads"]],
);

export const personaQuery = () =>
  queryOptions({
    queryKey: ["twin"],
    queryFn: getJson<Json>("/space/tovix/twin"),
    refetchInterval: false,
    retry: false,
  });
export const changePersona = optimistic<Json, Json>({
  key: ["twin"],
  write: (fields) => requestJson("/space/tovix/twin", sendJson("PATCH", fields)),
  apply: (current, fields) => (current ? { ...current, ...fields } : current),
});
export const tryPersona = mutation(() => requestJson<Json>("/space/tovix/twin/try", postJson({})), []);
export const testPersonaVoice = mutation(() => requestJson<Json>("/space/tovix/twin/voice", postJson({})), []);

export const profileQuery = () =>
  queryOptions({ queryKey: ["profile"], queryFn: getJson<Json>("/space/profile"), refetchInterval: false });
export const saveProfile = mutation(
  (profile: Json) => requestJson("/space/profile", sendJson("PUT", profile)),
  [["profile"], ["memory"]],
);

export const defaultsQuery = () =>
  queryOptions({ queryKey: ["defaults"], queryFn: getJson<Json>("/space/defaults"), refetchInterval: false });
export const saveDefaults = mutation(
  (defaults: Json) => requestJson("/space/defaults", sendJson("PUT", defaults)),
  [["defaults"]],
);

export const changePassword = mutation((fields: Json) => requestJson("/space/password", sendJson("PUT", fields)), []);

export const suggestionsQuery = () =>
  queryOptions({ queryKey: ["suggestions"], queryFn: getJson<Json>("/space/suggestions"), refetchInterval: 60_000 });
export const actOnSuggestion = mutation(
  ({ id, what }: { id: string; what: string }) =>
    requestJson(`/space/suggestions/${seg(id)}/${seg(what)}`, { method: "POST" }),
  [["suggestions"]],
);

// The id of the assistant's own folder, once the assistant state is known.
export function deskProjectId(): string | null {
  const s = queryClient.getQueryData<AssistantState>(["tovix"]);
  return typeof s?.deskProjectId === "string" ? s.deskProjectId : null;
}
