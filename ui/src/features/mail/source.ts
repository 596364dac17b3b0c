// The mail source: the one object the mail page calls for the mailbox on this
// computer. Requests go to the program's mail_command; every one but "status"
// names the owner the last status reported, and none goes out before an owner
// is known. A changed owner is announced to the page, which then forgets what
// it showed of the previous owner's mail.
import { inApp, invoke } from "../../bridge/native";
import { mailAssist, type MailAssistReply } from "../../api";
import type { MailStatus } from "./types";

export const TEXT_UNAVAILABLE = "请在 Tovix App 里打开邮箱";
export const TEXT_FAILED = "本地邮件操作失败";
export const TEXT_NO_STATUS = "读不到本地邮箱";
export const TEXT_SESSION = "登录已改变，请重新打开邮箱";

export class MailError extends Error {
  override readonly name = "MailError";
  readonly code: string;
  constructor(code: string, message: string) {
    super(message);
    this.code = code;
  }
}

export const isMailError = (e: unknown): e is MailError => e instanceof MailError;

export type MailRequest = { cmd: string } & Record<string, unknown>;
// Sends one request to the program and gives its reply object.
export type MailTransport = (request: MailRequest) => Promise<unknown>;

const programTransport: MailTransport = (request) =>
  inApp ? invoke("mail_command", { request }) : Promise.reject(new MailError("unavailable", TEXT_UNAVAILABLE));

const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

// The reply's keys, or the MailError of a reply with `ok` false (or of a
// rejected command).
async function reply(transport: MailTransport, request: MailRequest): Promise<Record<string, unknown>> {
  let r: unknown;
  try {
    r = await transport(request);
  } catch (e) {
    if (isMailError(e)) throw e;
    const o = (e && typeof e === "object" ? e : {}) as Record<string, unknown>;
    throw new MailError(text(o.code) ?? "internal", text(e) ?? text(o.error) ?? text(o.message) ?? TEXT_FAILED);
  }
  const o = (r && typeof r === "object" ? r : {}) as Record<string, unknown>;
  if (o.ok === false) throw new MailError(text(o.code) ?? "internal", text(o.error) ?? TEXT_FAILED);
  return o;
}

export interface MailSource {
  owner(): string | null;
  // Asks "status"; a failure is a MailError with "读不到本地邮箱" unless the reply has its own text.
  status(): Promise<MailStatus>;
  call<T = Record<string, unknown>>(cmd: string, fields?: Record<string, unknown>): Promise<T>;
  // The assistant's drafting, after a fresh status shows the same owner.
  assist(body: Record<string, unknown>): Promise<MailAssistReply>;
  // Called with the new owner whenever a status names another one than before.
  onOwnerChange(fn: (owner: string | null) => void): () => void;
}

export function createMailSource(
  transport: MailTransport = programTransport,
  post: (body: Record<string, unknown>) => Promise<MailAssistReply> = mailAssist,
): MailSource {
  let owner: string | null = null;
  const listeners = new Set<(owner: string | null) => void>();

  const status = async (): Promise<MailStatus> => {
    let r: Record<string, unknown>;
    try {
      r = await reply(transport, { cmd: "status" });
    } catch (e) {
      if (isMailError(e) && e.code === "unavailable") throw e;
      throw new MailError(isMailError(e) ? e.code : "internal", TEXT_NO_STATUS);
    }
    const next = text(r.owner);
    if (next !== owner) {
      const had = owner !== null;
      owner = next;
      if (had) listeners.forEach((fn) => fn(next));
    }
    return {
      owner: next,
      accounts: Array.isArray(r.accounts) ? (r.accounts as MailStatus["accounts"]) : [],
      progress: r.progress && typeof r.progress === "object" ? (r.progress as MailStatus["progress"]) : null,
      error: text(r.error),
    };
  };

  return {
    owner: () => owner,
    status,
    async call<T>(cmd: string, fields: Record<string, unknown> = {}): Promise<T> {
      if (owner === null) throw new MailError("session", TEXT_NO_STATUS);
      try {
        return (await reply(transport, { ...fields, cmd, expectedOwner: owner })) as T;
      } catch (e) {
        // The program says the owner is no longer the one named: a fresh status tells the page.
        if (isMailError(e) && e.code === "session") void status().catch(() => {});
        throw e;
      }
    },
    async assist(body) {
      const before = owner;
      let now: string | null;
      try {
        now = (await status()).owner;
      } catch {
        now = null;
      }
      if (before === null || now !== before) throw new MailError("session", TEXT_SESSION);
      return post(body);
    },
    onOwnerChange(fn) {
      listeners.add(fn);
      return () => listeners.delete(fn);
    },
  };
}
