// Reports of the page's own faults to the cloud: uncaught errors and
// unhandled rejections, redacted, each signature once, at most five per load.
import { isApiError } from "./errors";
import { postJson, request } from "./http";

const MAX_SIGNATURES = 5;
const MAX_DETAIL_BYTES = 65_536;

// The same rules as the program's own crash report.
export function redact(text: string): string {
  return text
    .replace(/([a-zA-Z][a-zA-Z0-9+.-]*:\/\/[^\s?#]*)[?#]\S*/g, "$1?…")
    .replace(/Bearer [^\s]+/g, "Bearer …")
    .replace(/[A-Za-z0-9_\-+=]{32,}/g, "…")
    .replace(/([A-Za-z]:[\\/]Users[\\/])[^\\/\s]+/g, "$1…")
    .replace(/(\/(?:Users|home)\/)[^/\s]+/g, "$1…");
}

// Cut to at most `max` bytes of UTF-8 without splitting a character.
export function cutUtf8(text: string, max: number): string {
  const enc = new TextEncoder();
  if (enc.encode(text).length <= max) return text;
  let bytes = 0;
  let out = "";
  for (const ch of text) {
    const n = enc.encode(ch).length;
    if (bytes + n > max) break;
    bytes += n;
    out += ch;
  }
  return out;
}

function stackDetail(stack: string | undefined): string {
  if (!stack) return "";
  const lines = stack.split("\n");
  const first = lines.findIndex((l) => /^\s*at /.test(l));
  if (first < 0) return "";
  return cutUtf8(redact(lines.slice(first).join("\n")), MAX_DETAIL_BYTES);
}

export interface PageError {
  name: string;
  message: string;
  stack?: string;
}

function asPageError(value: unknown): PageError {
  if (value instanceof Error) return { name: value.name, message: value.message, stack: value.stack };
  return { name: "Error", message: typeof value === "string" ? value : String(value) };
}

export function signatureOf(error: PageError, place?: string): string {
  const head = `${error.name}: ${redact(error.message).slice(0, 200)}`;
  return (place ? `${head} @ ${place}` : head).slice(0, 300);
}

export function createErrorReporter(send: (body: unknown) => Promise<unknown>) {
  const sent = new Set<string>();
  return function report(value: unknown, place?: string): void {
    if (isApiError(value)) return;
    const error = asPageError(value);
    const signature = signatureOf(error, place);
    if (sent.has(signature) || sent.size >= MAX_SIGNATURES) return;
    sent.add(signature);
    void send({ kind: "js", signature, detail: stackDetail(error.stack) }).catch(() => {});
  };
}

let installed = false;

export function installErrorReports(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  const report = createErrorReporter((body) => request("/crash", postJson(body)));
  window.addEventListener("error", (e: ErrorEvent) => {
    const file = (e.filename ?? "").split(/[\\/]/).pop() ?? "";
    report(e.error ?? e.message, file ? `${file}:${e.lineno}` : undefined);
  });
  window.addEventListener("unhandledrejection", (e: PromiseRejectionEvent) => report(e.reason));
}
