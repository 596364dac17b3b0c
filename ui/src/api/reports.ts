// Reports of the page's own faults to the cloud: uncaught errors and
// unhandled rejections, redacted, each signature once, at most five per load.
import { isApiError } from "./errors";
import { postJson, request } from "./http";

const MAX_SIGNATURES = 5;
const MAX_DETAIL_BYTES = 65_536;

// The same rules, in the same order, as the program's own crash report:
// addresses and paths first, then named secrets, then the shapes of personal
// data (e-mail addresses, long tokens, phone numbers, codes and ID numbers).
const NAME = String.raw`[^\\/\s:"',;)]+`;
const HOME = String.raw`(?:[A-Za-z]:[\\/]Users|/Users|/home)[\\/]${NAME}`;
const SECRET_KEY = String.raw`[\w.-]*(?:pass(?:word|wd|phrase)?|pwd|secret|token|api[_-]?key|key|auth\w*|credentials?|cookie|session(?:_?id)?|otp|pin|(?:sms|verify|verification|reset|login)_?code|sig(?:nature)?)`;
const RULES: [RegExp, string][] = [
  [/([a-z][a-z0-9+.-]*:\/\/[^\s?#)"']+)[?#][^\s)"']*/gi, "$1?…"],
  [/\b([a-z][a-z0-9+.-]*:\/\/)[^\s/?#@"']+@/gi, "$1…@"],
  [new RegExp(String.raw`${HOME}((?:[\\/]${NAME})*)([\\/])${NAME}`, "g"), "~$1$2…"],
  [new RegExp(HOME, "g"), "~"],
  [/\b(Bearer\s+)\S+/gi, "$1…"],
  [
    new RegExp(
      String.raw`\b(${SECRET_KEY}["']?\s*[=:]\s*)(?:"(?:[^"\\]|\\.)*"?|'[^']*'?|(?!(?:Bearer|Basic)\s)[^\s&,;"']+)`,
      "gi",
    ),
    "$1…",
  ],
  [/[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/g, "…@…"],
  [/[A-Za-z0-9_\-+=]{32,}/g, "…"],
  [
    /\+\d{1,3}[ .-]?(?:\(\d{1,4}\)[ .-]?)?\d{3,5}(?:[ .-]?\d{2,5}){1,4}|(?<![\w.])(?:\(\d{2,4}\) ?|\d{2,4}[ .-])\d{3,4}[ .-]\d{4}(?![\w.])/g,
    "…",
  ],
  [/\d{6,}/g, "…"],
];

export function redact(text: string): string {
  return RULES.reduce((out, [rule, replacement]) => out.replace(rule, replacement), text);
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
