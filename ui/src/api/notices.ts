// Space-wide notices, consent and feedback.
import { queryOptions, type MutationOptions } from "@tanstack/react-query";
import { isApiError } from "./errors";
import { postJson, request, requestBlob, requestJson, sendJson } from "./http";
import { getJson, type Json } from "./paths";

export const announcementsQuery = () =>
  queryOptions({ queryKey: ["announcements"], queryFn: getJson<Json>("/announcements"), refetchInterval: 600_000 });

export const markAnnouncementsSeen: MutationOptions<unknown, Error, void> = {
  mutationFn: () => request("/seen", { method: "POST" }),
};

export const sendFeedback: MutationOptions<unknown, Error, { kind: string; text: string; context?: unknown }> = {
  mutationFn: (body) => requestJson("/feedback", postJson(body)),
};

// What the vendor list is about; the consent page and the privacy settings both say it.
export const AI_VENDOR_TEXT =
  "Tovix 靠下面这些服务商的模型来理解你的话、替你办事。用到的时候，会把必要的内容发给它们。我们要求服务商只为给你提供服务处理这些内容。";

export interface AiConsent {
  version?: string;
  agreed?: boolean;
  vendors?: { name: string; where: string; what: string; why: string }[];
  [key: string]: unknown;
}

// A 404 means the user has not been asked yet (null).
export const aiConsentQuery = () =>
  queryOptions({
    queryKey: ["ai-consent"],
    queryFn: async ({ signal }): Promise<AiConsent | null> => {
      try {
        return await requestJson<AiConsent>("/space/ai-consent", { signal });
      } catch (e) {
        if (isApiError(e) && e.status === 404) return null;
        throw e;
      }
    },
    staleTime: Number.POSITIVE_INFINITY,
    refetchOnWindowFocus: "always",
    retry: false,
  });

export const giveAiConsent: MutationOptions<unknown, Error, { version: string }> = {
  mutationFn: (body) => requestJson("/space/ai-consent", postJson(body)),
};

// The reply is a file.
export const exportSpace: MutationOptions<Blob, Error, { password?: string; code?: string }> = {
  mutationFn: (body) => requestBlob("/space/export", postJson(body)),
};
export const exportCode: MutationOptions<unknown, Error, void> = {
  mutationFn: () => requestJson("/space/export/code", { method: "POST" }),
};

// The licence text of the pages' build, from the page's own origin; read once.
export const licencesQuery = () =>
  queryOptions({
    queryKey: ["licenses"],
    queryFn: async ({ signal }) => {
      const res = await fetch("/licenses.txt", { signal });
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      return res.text();
    },
    staleTime: Number.POSITIVE_INFINITY,
    refetchOnWindowFocus: false,
    retry: false,
  });

export const todayQuery = () =>
  queryOptions({ queryKey: ["today"], queryFn: getJson<Json>("/space/today"), staleTime: 300_000 });

export const onboardingQuery = () =>
  queryOptions({ queryKey: ["onboarding"], queryFn: getJson<Json>("/space/onboarding"), refetchInterval: false });

// A folder's chat page gives {projectId}; the assistant screen adds its screen
// and an empty widget list.
export interface ViewReport {
  screen?: string;
  widgets?: string[];
  projectId?: string;
}

// What the user sees; failures do not matter.
export function reportView(view: ViewReport): void {
  void request("/space/view", sendJson("PUT", view)).catch(() => {});
}
