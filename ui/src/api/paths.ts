// Building catalogue addresses and reading list replies.
import { apiBase } from "../bridge/native";
import { requestJson } from "./http";

export type Json = Record<string, unknown>;
export type Id = string;

// An identifier as one path segment.
export const seg = (id: string | number): string => encodeURIComponent(String(id));

// A file path, encoded segment by segment with the "/" kept.
export const filePath = (path: string): string => path.split("/").map(encodeURIComponent).join("/");

// Adds query keys; undefined, null and empty values are left out.
export function withQuery(
  path: string,
  query: Readonly<Record<string, string | number | boolean | null | undefined>>,
): string {
  const parts: string[] = [];
  for (const [k, v] of Object.entries(query)) {
    if (v === undefined || v === null || v === "") continue;
    parts.push(`${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`);
  }
  if (parts.length === 0) return path;
  return `${path}${path.includes("?") ? "&" : "?"}${parts.join("&")}`;
}

// Scoped to the open folder (and chat): `project` and `chat` when they are set.
export function scoped(path: string, folder: string | null | undefined, chat?: string | null): string {
  return withQuery(path, { project: folder, chat });
}

export interface ListReply<T> {
  items?: T[];
  [key: string]: unknown;
}

// A read for query functions; the signal lets a cancelled read stop its request.
export function getJson<T>(path: string) {
  return ({ signal }: { signal?: AbortSignal }) => requestJson<T>(path, { signal });
}

export function getItems<T>(path: string) {
  return async ({ signal }: { signal?: AbortSignal }): Promise<T[]> => {
    const reply = await requestJson<ListReply<T> | undefined>(path, { signal });
    return Array.isArray(reply?.items) ? reply.items : [];
  };
}

// An address the page uses directly (links, images).
export const pageAddress = (path: string): string => `${apiBase}/api${path}`;
