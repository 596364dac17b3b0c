// The mail page's reads of the local store, keyed by the owner so that
// another owner's mail is never shown from the cache: the status every 5 s
// (each reply reads the lists again), folders, judgements, drafts, the
// current list and the open message's body.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { queryClient } from "../../api";
import { showToast } from "../../kit";
import { MailBoard, readList } from "./board";
import { createMailSource, type MailSource } from "./source";
import { listRequest, type MailView } from "./texts";
import type { DraftRow, Judgement, MailFolders, MailMessage, ReadReply } from "./types";

export const STATUS_MS = 5000;
export const LOCAL = "mail-local";

// Writes a mark's answer into every cached list that holds those messages.
function takeMarked(items: MailMessage[]): void {
  if (items.length === 0) return;
  const byId = new Map(items.map((m) => [m.id, m]));
  queryClient.setQueriesData<{ items: MailMessage[]; more: boolean }>({ queryKey: [LOCAL] }, (old) =>
    old && Array.isArray(old.items)
      ? { ...old, items: old.items.map((m) => ({ ...m, ...(byId.get(m.id) ?? {}) })) }
      : old,
  );
}

const readLists = () =>
  void queryClient.invalidateQueries({ queryKey: [LOCAL], predicate: (q) => q.queryKey[2] !== "read" });

export function useMailBoard(): { source: MailSource; board: MailBoard } {
  const [pair] = useState(() => {
    const source = createMailSource();
    const board = new MailBoard(source, {
      failed: (text) => showToast(text),
      marked: takeMarked,
      moved: readLists,
    });
    return { source, board };
  });
  return pair;
}

export const useBoard = (board: MailBoard) => useSyncExternalStore(board.subscribe, board.snapshot);

export function useMailData(source: MailSource, board: MailBoard) {
  const state = useBoard(board);
  const status = useQuery({
    queryKey: ["mail-status"],
    queryFn: () => source.status(),
    refetchInterval: STATUS_MS,
    refetchOnWindowFocus: true,
    retry: false,
  });
  const owner = status.data?.owner ?? null;
  const on = owner !== null;

  // Each status reply reads the lists again.
  const seen = useRef(0);
  useEffect(() => {
    if (status.dataUpdatedAt && status.dataUpdatedAt !== seen.current) {
      if (seen.current !== 0) readLists();
      seen.current = status.dataUpdatedAt;
    }
  }, [status.dataUpdatedAt]);

  const folders = useQuery({
    queryKey: [LOCAL, owner, "folders"],
    queryFn: () => source.call<MailFolders>("folders"),
    enabled: on,
  });
  const judgements = useQuery({
    queryKey: [LOCAL, owner, "judgements"],
    queryFn: () => source.call<{ items?: Judgement[] }>("judgements"),
    enabled: on,
  });
  const inbox = useQuery({
    queryKey: [LOCAL, owner, "list", listRequest({ kind: "all" }, "all", ""), 100, false],
    queryFn: () => readList(source, "list", listRequest({ kind: "all" }, "all", ""), 100),
    enabled: on,
  });
  const { view, filter, q, limit } = state;
  const request = listRequest(view, filter, q);
  const searching = q.trim() !== "";
  const list = useQuery({
    queryKey: [LOCAL, owner, "list", request, limit, searching],
    queryFn: () => readList(source, searching ? "search" : "list", request, limit),
    enabled: on && view.kind !== "drafts",
    placeholderData: keepPreviousData,
  });
  // Every account's drafts for the side column's counts; the drafts view reads its account's.
  const readDrafts = (account: string) => () =>
    source.call<{ drafts?: DraftRow[] }>("draft_list", account ? { account } : {});
  const allDrafts = useQuery({ queryKey: [LOCAL, owner, "drafts", ""], queryFn: readDrafts(""), enabled: on });
  const draftAccount = view.kind === "drafts" ? view.account : "";
  const drafts = useQuery({
    queryKey: [LOCAL, owner, "drafts", draftAccount],
    queryFn: readDrafts(draftAccount),
    enabled: on && draftAccount !== "",
  });
  const open = useQuery({
    queryKey: [LOCAL, owner, "read", state.selected],
    queryFn: () => source.call<ReadReply>("read", { id: state.selected, rich: true }),
    enabled: on && state.selected !== null,
    retry: false,
    refetchOnWindowFocus: false,
  });

  // The first time both the list and the folders have loaded, the store is asked to sync once.
  const refreshed = useRef<string | null>(null);
  useEffect(() => {
    if (owner && refreshed.current !== owner && list.isSuccess && folders.isSuccess) {
      refreshed.current = owner;
      void source.call("refresh", {}).catch(() => {});
    }
  }, [owner, list.isSuccess, folders.isSuccess, source]);

  useEffect(() => {
    if (list.data) board.settle(list.data.items);
  }, [list.data, board]);

  return { state, status, owner, folders, judgements, inbox, list, allDrafts, drafts, open };
}

export type MailData = ReturnType<typeof useMailData>;
export type { MailView };
