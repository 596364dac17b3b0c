// Files of the space (lists are scoped to the open folder).
import { queryOptions } from "@tanstack/react-query";
import { postJson, request, requestBlob, requestJson, requestText } from "./http";
import { filePath, getItems, getJson, pageAddress, scoped, seg, withQuery, type Json } from "./paths";
import { mutation, pollInterval } from "./query";
import { uploadFile } from "./upload";

export interface FileItem {
  path: string;
  name?: string;
  dir?: boolean;
  size?: number;
  [key: string]: unknown;
}

export const filesQuery = (folder: string | null) =>
  queryOptions({
    queryKey: ["files", folder],
    queryFn: getItems<FileItem>(scoped("/space/files", folder)),
    enabled: folder !== null,
    refetchInterval: pollInterval(8000, 15_000),
  });

const FILES = [["files"]];

export const upload = mutation(
  ({ file, folder }: { file: File; folder: string | null }) => uploadFile<Json>(file, folder),
  FILES,
);

export const moveFiles = mutation(
  ({ folder, ...fields }: { folder: string | null } & Json) =>
    requestJson(scoped("/space/files/move", folder), postJson(fields)),
  FILES,
);

export const makeFolder = mutation(
  ({ folder, path }: { folder: string | null; path: string }) =>
    requestJson(scoped("/space/files/mkdir", folder), postJson({ path })),
  FILES,
);

// The reply carries the `undo` token for restoring.
export const deleteFile = mutation(
  ({ folder, path }: { folder: string | null; path: string }) =>
    requestJson<Json>(withQuery(scoped(`/space/files/${filePath(path)}`, folder), { undo: 1 }), { method: "DELETE" }),
  FILES,
);

export const restoreFile = mutation((undo: unknown) => requestJson("/space/files/restore", postJson({ undo })), FILES);

export function downloadFile(path: string, folder: string | null, zip = false): Promise<Blob> {
  return requestBlob(withQuery(scoped(`/space/files/${filePath(path)}`, folder), { zip: zip ? 1 : undefined }));
}

// The address of a file for links and images.
export const fileAddress = (path: string, folder: string | null) =>
  pageAddress(scoped(`/space/files/${filePath(path)}`, folder));

export const previewPath = (path: string, folder: string | null) =>
  folder ? `/space/projects/${seg(folder)}/preview/${filePath(path)}` : `/space/preview/${filePath(path)}`;
export const previewAddress = (path: string, folder: string | null) => pageAddress(previewPath(path, folder));

export const fileTextQuery = (folder: string | null, path: string, version: unknown) =>
  queryOptions({
    queryKey: ["filetext", folder, path, version],
    queryFn: ({ signal }) => requestText(previewPath(path, folder), { signal }),
    refetchInterval: false,
  });

export const storageQuery = () => queryOptions({ queryKey: ["storage"], queryFn: getJson<Json>("/space/storage") });

const FREED = [["storage"], ["files"], ["projects"], ["recent-threads"]];
// Frees space by deleting a folder (with its typed name) or a file.
export const freeStorage = mutation(
  (what: { folderId: string; confirm: string } | { path: string; folder?: string | null }) =>
    "folderId" in what
      ? request(withQuery(`/space/projects/${seg(what.folderId)}`, { confirm: what.confirm }), { method: "DELETE" })
      : request(scoped(`/space/files/${filePath(what.path)}`, what.folder ?? null), { method: "DELETE" }),
  FREED,
);

export const terminalQuery = (folder: string | null) =>
  queryOptions({
    queryKey: ["terminal", folder],
    queryFn: getItems<Json>(scoped("/space/terminal", folder)),
    refetchInterval: pollInterval(3000),
  });
