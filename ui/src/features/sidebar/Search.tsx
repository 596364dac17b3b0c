// Searching the chats: titles here, bodies in the cloud and on this computer.
import { useEffect, useMemo, useState, type KeyboardEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { searchQuery, type Folder, type Json, type Thread } from "../../api";
import { Button, IconButton, isComposing } from "../../kit";
import { localHitsQuery } from "../../api/localchat/sync";
import { nav } from "../../nav";

export const SEARCH_DELAY_MS = 250;

export interface Hit {
  key: string;
  projectId: string;
  chatId: string | null;
  title: string;
  snippet: string;
  seq: number | null;
  own: boolean;
}

// Threads whose title, snippet or folder name holds the query (any case).
export function titleHits(query: string, threads: readonly Thread[], folders: readonly Folder[]): Hit[] {
  const q = query.toLowerCase();
  const name = new Map(folders.map((f) => [f.id, f]));
  return threads
    .filter((t) => {
      const f = name.get(t.projectId);
      if (!f || f.orgId) return false;
      return [t.title, t.snippet, f.kind === "project" ? f.name : ""].some(
        (s) => typeof s === "string" && s.toLowerCase().includes(q),
      );
    })
    .map((t) => {
      const f = name.get(t.projectId)!;
      return {
        key: `t:${t.id}`,
        projectId: t.projectId,
        chatId: t.primary ? null : t.id,
        title: (t.primary ? f.name : t.title) || f.name,
        snippet: typeof t.snippet === "string" ? t.snippet : "",
        seq: null,
        own: false,
      };
    });
}

export function bodyHits(items: readonly Json[], prefix: string): Hit[] {
  return items.map((h, i) => ({
    key: `${prefix}:${i}`,
    projectId: String(h.projectId ?? ""),
    chatId: typeof h.chatId === "string" ? h.chatId : null,
    title: String(h.title ?? ""),
    snippet: String(h.snippet ?? ""),
    seq: typeof h.seq === "number" ? h.seq : null,
    own: h.author === "you",
  }));
}

function openHit(hit: Hit): void {
  nav.chat(hit.projectId, hit.chatId, hit.seq);
}

export function SearchPanel({
  threads,
  folders,
  onClose,
}: {
  threads: readonly Thread[];
  folders: readonly Folder[];
  onClose: () => void;
}) {
  const [text, setText] = useState("");
  const [sent, setSent] = useState("");
  const [picked, setPicked] = useState(0);
  useEffect(() => {
    const t = setTimeout(() => setSent(text.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(t);
  }, [text]);
  const cloud = useQuery(searchQuery(sent));
  const local = useQuery(localHitsQuery(sent));
  const groups = useMemo(() => {
    if (!sent) return [];
    const titles = titleHits(sent, threads, folders);
    const bodies = bodyHits(cloud.data ?? [], "b");
    const here = bodyHits((local.data ?? []) as unknown as Json[], "l");
    return [
      { name: `标题 ${titles.length}`, hits: titles },
      { name: `正文 ${bodies.length}`, hits: bodies },
      { name: `正文 · 这台设备上 ${here.length}`, hits: here },
    ].filter((g) => g.hits.length > 0);
  }, [sent, threads, folders, cloud.data, local.data]);
  const all = groups.flatMap((g) => g.hits);
  useEffect(() => setPicked(0), [sent]);
  const waiting = text.trim() !== sent || (cloud.isFetching && all.length === 0);

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (all.length) setPicked((p) => (p + (e.key === "ArrowDown" ? 1 : all.length - 1)) % all.length);
    } else if (e.key === "Enter" && !isComposing(e)) {
      e.preventDefault();
      const hit = all[picked];
      if (hit) {
        onClose();
        openHit(hit);
      }
    }
  };

  let n = -1;
  return (
    <div className="side-search" role="search">
      <div className="side-search-bar">
        <input
          className="field"
          autoFocus
          value={text}
          placeholder="搜索对话"
          aria-label="搜索对话"
          aria-activedescendant={all.length ? "search-picked" : undefined}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKey}
        />
        {text ? (
          <IconButton icon="xmark" label="清空搜索" title="清空" onClick={() => setText("")} />
        ) : (
          <IconButton icon="xmark" label="收起搜索" title="收起 Esc" onClick={onClose} />
        )}
      </div>
      <div className="side-search-results">
        {sent && waiting && all.length === 0 && <p className="c-muted">在找…</p>}
        {cloud.isError && (
          <p role="alert" className="c-danger">
            没搜成：{cloud.error.message} <Button onClick={() => void cloud.refetch()}>重试</Button>
          </p>
        )}
        {sent && !waiting && !cloud.isError && all.length === 0 && (
          <p className="c-muted">对话标题和聊过的内容里都没有「{sent}」</p>
        )}
        {groups.map((g) => (
          <div key={g.name} role="group" aria-label={g.name}>
            <div className="side-label c-subtle">{g.name}</div>
            {g.hits.map((h) => {
              n += 1;
              const isPicked = n === picked;
              return (
                <button
                  key={h.key}
                  type="button"
                  id={isPicked ? "search-picked" : undefined}
                  className={isPicked ? "search-hit ring picked" : "search-hit ring"}
                  onClick={() => {
                    onClose();
                    openHit(h);
                  }}
                >
                  <span className="one-line">{h.title}</span>
                  {h.seq !== null && (
                    <span className="search-snippet c-subtle">
                      {h.own ? "你：" : ""}
                      {h.snippet}
                    </span>
                  )}
                </button>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
