// Turn checkpoints: the files a turn changed, put back (undo) and brought back (redo).
import { queryOptions } from "@tanstack/react-query";
import { requestJson } from "./http";
import { getItems, scoped, seg } from "./paths";
import { mutation } from "./query";

export interface Checkpoint {
  id: string;
  seq: number;
  count: number;
  files: string[];
  undone: boolean;
}

export interface CheckpointResult {
  restored?: string[];
  removed?: string[];
  skipped?: string[];
}

// Not polled and not retried; while only the last seq changes the list on show stays.
export const checkpointsQuery = (folder: string | null, chat: string | null, lastSeq: number) =>
  queryOptions({
    queryKey: ["checkpoints", folder, chat, lastSeq],
    queryFn: getItems<Checkpoint>(scoped("/space/checkpoints", folder, chat)),
    retry: false,
    placeholderData: (previous, query) =>
      query && previous && query.queryKey[1] === folder && query.queryKey[2] === chat ? previous : undefined,
  });

const TURN_FILES = [["checkpoints"], ["files"], ["filetext"]];
const turnAction = (action: "undo" | "redo") =>
  mutation(
    ({ id, folder, chat }: { id: string; folder: string | null; chat: string | null }) =>
      requestJson<CheckpointResult>(scoped(`/space/checkpoints/${seg(id)}/${action}`, folder, chat), {
        method: "POST",
      }),
    TURN_FILES,
  );
export const undoTurn = turnAction("undo");
export const redoTurn = turnAction("redo");
