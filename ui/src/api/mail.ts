// The cloud's side of mail: the account records (the mailbox itself lives on
// this computer and is reached through the program's mail_command), address
// detection, the offered providers, the assistant's drafting and the Outlook
// authorisation. Passwords and authorisation codes go in request bodies only;
// nothing here keeps them.
import { queryOptions } from "@tanstack/react-query";
import { postJson, request, requestJson, sendJson } from "./http";
import { getJson, seg, withQuery, type Json } from "./paths";

export interface MailAccountRecord {
  id: string;
  address?: string;
  label?: string;
  color?: string;
  [key: string]: unknown;
}

export interface MailConnectFields {
  address: string;
  password: string;
  label: string;
  color: string;
  imap?: { host: string; port: number } | null;
  smtp?: { host: string; port: number } | null;
}

export interface MailDetection {
  provider?: string;
  name?: string;
  oauth?: boolean;
  manual?: boolean;
  settingsUrl?: string;
  imap?: { host: string; port: number };
  smtp?: { host: string; port: number };
  [key: string]: unknown;
}

export interface MailAssistReply {
  draft?: string;
  changed?: string[];
  reply?: string;
}

// The mail accounts the cloud knows (the mail page gives their cache rules).
export const cloudMailAccounts = () => requestJson<Json>("/space/mail/accounts");
export const forgetCloudMailAccount = (id: string) => request(`/space/mail/accounts/${seg(id)}`, { method: "DELETE" });

// What the cloud offers for mail: `providers` (with `microsoft` when Outlook sign-in is open).
export const mailOfferQuery = () =>
  queryOptions({ queryKey: ["mail"], queryFn: getJson<Json>("/space/mail"), refetchInterval: false, retry: false });

export const detectMail = (address: string) => requestJson<MailDetection>(withQuery("/space/mail/detect", { address }));

export const connectMailAccount = (fields: MailConnectFields) =>
  requestJson<MailAccountRecord>("/space/mail/accounts", postJson(fields));

export const changeMailAccount = (id: string, fields: { label: string; color: string }) =>
  requestJson<MailAccountRecord>(`/space/mail/accounts/${seg(id)}`, sendJson("PATCH", fields));

export const disconnectMailAccount = forgetCloudMailAccount;

export const mailAssist = (body: Json) => requestJson<MailAssistReply>("/space/mail/assist", postJson(body));

// The address of the Outlook authorisation for the program's sign-in window.
export const outlookStart = () => requestJson<{ url: string }>("/mail/oauth/microsoft/start?app=1");
export const outlookFinish = (params: Record<string, string>) =>
  requestJson<Json>("/mail/oauth/microsoft/finish", postJson(params));
