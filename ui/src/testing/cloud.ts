// A stand-in for the cloud in unit tests: fetch is replaced by a table of
// handlers keyed by "METHOD /path" (the path after /api, without the query).
import { vi } from "vitest";

export interface Call {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: Headers;
  body: unknown;
}

export type Answer = Response | { status?: number; json?: unknown; text?: string } | "drop";
export type Handler = (call: Call) => Answer | Promise<Answer>;

export function json(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), { status, headers: { "content-type": "application/json" } });
}

function toResponse(a: Exclude<Answer, "drop">): Response {
  if (a instanceof Response) return a;
  if (a.text !== undefined) return new Response(a.text, { status: a.status ?? 200 });
  if (a.json !== undefined) return json(a.json, a.status ?? 200);
  return new Response(null, { status: a.status ?? 204 });
}

async function readBody(body: BodyInit | null | undefined): Promise<unknown> {
  if (body === undefined || body === null) return undefined;
  if (typeof body === "string") {
    try {
      return JSON.parse(body);
    } catch {
      return body;
    }
  }
  return body;
}

export function fakeCloud(routes: Record<string, Handler> = {}) {
  const calls: Call[] = [];
  const table = { ...routes };
  const fetchFn = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(String(input), "http://page.test");
    if (!url.pathname.startsWith("/api/")) throw new TypeError("outside the API");
    const call: Call = {
      method: (init.method ?? "GET").toUpperCase(),
      path: url.pathname.slice(4),
      query: url.searchParams,
      headers: new Headers(init.headers),
      body: await readBody(init.body),
    };
    calls.push(call);
    if (init.signal?.aborted) throw new DOMException("aborted", "AbortError");
    const handler = table[`${call.method} ${call.path}`];
    if (!handler) return json({ detail: "Not Found" }, 404);
    const answer = await handler(call);
    if (answer === "drop") throw new TypeError("Failed to fetch");
    return toResponse(answer);
  });
  vi.stubGlobal("fetch", fetchFn);
  return {
    calls,
    on(route: string, handler: Handler) {
      table[route] = handler;
    },
    called: (route: string) => calls.filter((c) => `${c.method} ${c.path}` === route),
  };
}

// A promise with its resolve function outside, for answers that arrive later.
export function later<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
