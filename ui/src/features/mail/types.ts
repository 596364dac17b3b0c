// The shapes of the mail command's replies that the mail page reads.

export type Role = "inbox" | "sent" | "archive" | "junk" | "trash";

export interface MailAccount {
  id: string;
  address: string;
  label?: string;
  color?: string;
  status?: "ok" | "reauth" | string;
  error?: string | null;
}

export interface MailStatus {
  owner: string | null;
  accounts: MailAccount[];
  progress: { synced?: number; total?: number } | null;
  error: string | null;
}

export interface MailMessage {
  id: number;
  account: string;
  role: Role | string;
  from: string;
  fromAddr: string;
  to: string;
  subject: string;
  snippet: string;
  at: number;
  seen: boolean;
  star: boolean;
  color: number;
  junk?: boolean;
  messageId?: string;
}

export interface MailFolder {
  account: string;
  role: string;
  unread: number;
  total: number;
}

export interface MailFolders {
  folders: MailFolder[];
  starred: number;
  flagged: number;
  colors: Record<string, number> | number[];
}

export interface Judgement {
  account: string;
  messageId: string;
  important: boolean;
  gist?: string;
}

export interface DraftRow {
  id: string;
  account: string;
  to: string;
  subject: string;
  uncertain?: boolean;
  // The store's draft list carries the whole draft.
  replyTo?: number | null;
  cc?: string;
  body?: string;
  tovixDrafted?: boolean;
}

// A draft being written: what draft_save and send take.
export interface Draft {
  id?: string;
  account: string;
  replyTo?: number | null;
  to: string;
  cc: string;
  subject: string;
  body: string;
  tovixDrafted?: boolean;
  kind: "reply" | "forward" | "new";
  uncertain?: boolean;
  // Kept in the page only: the message answered, the assistant's last changes and the exchange with it.
  about?: { from: string; subject: string; body: string };
  changed?: string[];
  history?: Turn[];
  busy?: boolean;
}

export interface Turn {
  role: "user" | "assistant";
  text: string;
}

export interface ReadReply {
  message?: MailMessage;
  text?: string;
  html?: string;
  truncated?: boolean;
  attachments?: { name?: string; size?: number; type?: string }[];
}
