// Account and sign-in (all under /auth).
import { queryOptions, type MutationOptions } from "@tanstack/react-query";
import { postJson, requestJson, sessionHooks } from "./http";
import { getJson, type Json } from "./paths";
import { queryClient, retryTransient } from "./query";

export interface Account {
  email?: string;
  slug?: string;
  needsPhone?: boolean;
  [key: string]: unknown;
}

export const accountQuery = () =>
  queryOptions({
    queryKey: ["me"],
    queryFn: getJson<Account | null>("/auth/me"),
    retry: retryTransient(3),
    refetchInterval: false,
  });

export const providersQuery = () =>
  queryOptions({
    queryKey: ["providers"],
    queryFn: getJson<Json>("/auth/providers"),
    retry: false,
    refetchInterval: false,
  });

const post =
  <V extends object>(path: string) =>
  (body: V) =>
    requestJson<Json>(path, postJson(body));

const write = <V extends object>(path: string): MutationOptions<Json, Error, V> => ({ mutationFn: post<V>(path) });

export const passwordSignIn = write<{ email: string; password: string }>("/auth/login");
export const emailCode = write<{ email: string; purpose: string }>("/auth/email/code");
export const emailSignIn: MutationOptions<Json, Error, { email: string; code: string; invite?: string }> = {
  mutationFn: ({ invite = "", ...rest }) => requestJson<Json>("/auth/email", postJson({ ...rest, invite })),
};
export const githubTicket = write<{ ticket: string }>("/auth/github/ticket");
export const appleTicket = write<{ ticket: string }>("/auth/apple/ticket");
export const handoffStart: MutationOptions<Json, Error, void> = {
  mutationFn: () => requestJson<Json>("/auth/handoff", postJson({})),
};
export const handoffPoll = write<{ id: string; secret: string }>("/auth/handoff/poll");
export const handoffInfo = write<{ id: string }>("/auth/handoff/info");
export const handoffApprove = write<{ id: string }>("/auth/handoff/approve");
export const passwordReset = write<{ email?: string; phone?: string; code: string; password: string }>("/auth/reset");
export const phoneCode = write<{ phone: string; purpose?: string }>("/auth/phone/code");
export const phoneBindCode = write<{ phone: string }>("/auth/phone/bind/code");
export const phoneBind = write<{ phone: string; code: string }>("/auth/phone/bind");
export const emailBindCode = write<{ email: string }>("/auth/email/bind/code");
export const emailBind = write<{ email: string; code: string }>("/auth/email/bind");
export const linkStart = (provider: "github" | "apple"): MutationOptions<Json, Error, void> => ({
  mutationFn: () => requestJson<Json>(`/auth/${provider}/link/start`, postJson({})),
});
export const linkFinish = (provider: "github" | "apple") => write<{ ticket: string }>(`/auth/${provider}/link`);

// Merging accounts: a switch of the signed-in account resets the page (the
// session's account-switch reset), else every read is refreshed.
export const mergeAccounts: MutationOptions<{ switched?: boolean } & Json, Error, { ticket: string }> = {
  mutationFn: (body) => requestJson("/auth/merge", postJson(body)),
  onSuccess: (reply) => {
    if (reply?.switched === true) sessionHooks().accountSwitched();
    else void queryClient.invalidateQueries();
  },
};
