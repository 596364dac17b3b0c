// The one request function of the page: every cloud call goes through here.
// It adds the client header, turns transport failures and error replies into
// ApiError, keeps the page-wide offline flag and hands the few replies that
// concern the whole program to the session (src/session), which registers
// itself at start.
import { useSyncExternalStore } from "react";
import { apiUrl, inApp } from "../bridge/native";
import {
  ApiError,
  DETAIL_SLOW,
  TEXT_OFFLINE,
  TEXT_RETRY,
  TEXT_SERVER,
  TEXT_SLOW,
  errorText,
  type ErrorBody,
} from "./errors";

export const CLIENT_HEADER = "X-Tovix-Client";
// This system's word and the program's version; the page says "dev" where the program says its build.
export const CLIENT_VALUE = `linux/${__TOVIX_VERSION__}+dev`;

// ---- offline flag ----

let offline = false;
const offlineSubscribers = new Set<() => void>();

export function isOffline(): boolean {
  return offline;
}

function setOffline(value: boolean): void {
  if (value === offline) return;
  offline = value;
  for (const fn of [...offlineSubscribers]) fn();
}

export function subscribeOffline(fn: () => void): () => void {
  offlineSubscribers.add(fn);
  return () => offlineSubscribers.delete(fn);
}

export function useOffline(): boolean {
  return useSyncExternalStore(subscribeOffline, isOffline);
}

// ---- session generation ----

// Raised on every sign-out reset and account switch; a request remembers the
// value it started with, so answers meant for an earlier session are known.
let generation = 0;

export function sessionGeneration(): number {
  return generation;
}

export function nextSessionGeneration(): number {
  return ++generation;
}

// ---- the session's hooks ----

// What the whole program does about an error reply (an ended session, a
// missing phone number or AI consent, a full space) and about a merge that
// switched the signed-in account. The session registers them at start;
// until then these replies mean nothing beyond their error.
export interface SessionHooks {
  // Every error reply, after the offline flag is set. `current`: the session
  // generation has not changed since the request began.
  reply(path: string, status: number, body: ErrorBody, current: boolean): void;
  accountSwitched(): void;
}

const noHooks: SessionHooks = { reply: () => {}, accountSwitched: () => {} };
let hooks = noHooks;

// Returns the function that takes these hooks out again.
export function registerSessionHooks(next: SessionHooks): () => void {
  hooks = next;
  return () => {
    if (hooks === next) hooks = noHooks;
  };
}

export function sessionHooks(): SessionHooks {
  return hooks;
}

// ---- requests ----

function hasJsonBody(body: BodyInit | null | undefined): boolean {
  return body !== undefined && body !== null && !(typeof FormData !== "undefined" && body instanceof FormData);
}

async function errorBody(res: Response): Promise<ErrorBody> {
  try {
    const parsed: unknown = await res.json();
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as ErrorBody) : {};
  } catch {
    return {};
  }
}

// WebKitGTK crashes handing the program's scheme handler a body that holds a
// Blob (a file, or a form with one), and cannot read a form that holds one
// (new Response(form) fails) though it reads each Blob: inside the program
// such bodies go as bytes, a form's built from its parts.
const TEXT_UNREADABLE = "读不出这个文件";
async function asBytes(body: BodyInit | null | undefined, headers: Headers): Promise<BodyInit | null | undefined> {
  if (!inApp) return body;
  if (typeof FormData !== "undefined" && body instanceof FormData) {
    const boundary = `----TovixFormBoundary${crypto.randomUUID().replaceAll("-", "")}`;
    headers.set("Content-Type", `multipart/form-data; boundary=${boundary}`);
    return multipartBody(body, boundary).arrayBuffer();
  }
  if (typeof Blob !== "undefined" && body instanceof Blob) {
    if (!headers.has("Content-Type") && body.type) headers.set("Content-Type", body.type);
    return body.arrayBuffer();
  }
  return body;
}

// A form's multipart/form-data body under `boundary`, as browsers encode it:
// names and file names with line breaks and quotes escaped, the line breaks of
// text values as CRLF, a file's own type or application/octet-stream.
export function multipartBody(form: FormData, boundary: string): Blob {
  const escaped = (s: string) => s.replace(/\n/g, "%0A").replace(/\r/g, "%0D").replace(/"/g, "%22");
  const crlf = (s: string) => s.replace(/\r?\n|\r/g, "\r\n");
  const parts: BlobPart[] = [];
  form.forEach((value, name) => {
    parts.push(`--${boundary}\r\nContent-Disposition: form-data; name="${escaped(crlf(name))}"`);
    if (typeof value === "string") parts.push(`\r\n\r\n${crlf(value)}\r\n`);
    else
      parts.push(
        `; filename="${escaped(value.name)}"\r\nContent-Type: ${value.type || "application/octet-stream"}\r\n\r\n`,
        value,
        "\r\n",
      );
  });
  parts.push(`--${boundary}--\r\n`);
  return new Blob(parts);
}

export async function request(path: string, options: RequestInit = {}): Promise<Response> {
  const started = generation;
  const headers = new Headers({ [CLIENT_HEADER]: CLIENT_VALUE });
  if (hasJsonBody(options.body)) headers.set("Content-Type", "application/json");
  new Headers(options.headers).forEach((value, name) => headers.set(name, value));

  let sent: BodyInit | null | undefined;
  try {
    sent = await asBytes(options.body, headers);
  } catch {
    // The web view could not read the file: no network failure.
    throw new ApiError(0, TEXT_UNREADABLE);
  }
  let res: Response;
  try {
    res = await fetch(apiUrl(path), { ...options, headers, body: sent });
  } catch (err) {
    // A read the page cancelled itself is no network failure.
    if (options.signal?.aborted) throw err;
    if (generation === started) setOffline(true);
    throw new ApiError(0, TEXT_OFFLINE);
  }

  const ok = res.status >= 200 && res.status < 300;
  const body = ok ? {} : await errorBody(res);
  const slow = res.status === 502 && body.detail === DETAIL_SLOW;
  const down = !slow && (res.status === 502 || res.status === 503 || res.status === 504);
  // An answer meant for an earlier session leaves the new session's state alone.
  const current = generation === started;
  if (current) setOffline(down);
  if (ok) return res;

  hooks.reply(path, res.status, body, current);
  const message = slow
    ? TEXT_SLOW
    : down
      ? TEXT_OFFLINE
      : errorText(res.status, body.detail, res.status < 500 ? TEXT_RETRY : undefined);
  throw new ApiError(res.status, message, body);
}

// The parsed JSON answer, or undefined for 204.
export async function requestJson<T = unknown>(path: string, options: RequestInit = {}): Promise<T> {
  const res = await request(path, options);
  if (res.status === 204) return undefined as T;
  try {
    return (await res.json()) as T;
  } catch {
    // A success whose body is no JSON cannot be used; say so the way other server faults are said.
    throw new ApiError(res.status, TEXT_SERVER);
  }
}

export async function requestBlob(path: string, options: RequestInit = {}): Promise<Blob> {
  const res = await request(path, options);
  return res.blob();
}

export async function requestText(path: string, options: RequestInit = {}): Promise<string> {
  const res = await request(path, options);
  return res.text();
}

export function postJson(value: unknown): RequestInit {
  return { method: "POST", body: JSON.stringify(value) };
}

export function sendJson(method: string, value?: unknown): RequestInit {
  return value === undefined ? { method } : { method, body: JSON.stringify(value) };
}

// Downloads a blob under a name through a temporary object address.
export function saveBlob(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
