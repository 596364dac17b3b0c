// Under a reply whose turn changed files: undo the turn's changes and put them
// back. And the notice that the assistant's memory is over its limit.
import { useState, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import {
  checkpointsQuery,
  memoryQuery,
  redoTurn,
  undoTurn,
  type Checkpoint,
  type CheckpointResult,
  type Json,
} from "../../api";
import { Button, errorMessage } from "../../kit";
import { runMutation } from "../../api";
import "./folders.css";

// "已改回 3 个文件；1 个之后又改过或不能动，没碰" and the like.
export function turnResultText(result: CheckpointResult, undo: boolean): string {
  const verb = undo ? "改回" : "恢复";
  const n = (result.restored?.length ?? 0) + (result.removed?.length ?? 0);
  const k = result.skipped?.length ?? 0;
  const head = n > 0 ? `已${verb} ${n} 个文件` : `没有文件需要${verb}`;
  return k > 0 ? `${head}；${k} 个之后又改过或不能动，没碰` : head;
}

// The checkpoints of the open chat; `chipFor(seq)` is the chip under that reply, or null.
export function useTurnUndo(
  folder: string | null,
  chat: string | null,
  lastSeq: number,
  busy: boolean,
): (seq: number) => ReactNode {
  const list = useQuery(checkpointsQuery(folder, chat, lastSeq));
  return (seq: number) => {
    const c = list.data?.find((x) => x.seq === seq);
    return c ? <TurnUndoChip key={c.id} checkpoint={c} folder={folder} chat={chat} busy={busy} /> : null;
  };
}

export function TurnUndoChip({
  checkpoint,
  folder,
  chat,
  busy,
}: {
  checkpoint: Checkpoint;
  folder: string | null;
  chat: string | null;
  busy: boolean;
}) {
  const [undone, setUndone] = useState(checkpoint.undone);
  const [asking, setAsking] = useState(false);
  const [working, setWorking] = useState(false);
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  const call = async (undo: boolean) => {
    setWorking(true);
    setError("");
    try {
      const result = await runMutation(undo ? undoTurn : redoTurn, { id: checkpoint.id, folder, chat });
      setText(turnResultText(result ?? {}, undo));
      setUndone(undo);
      setAsking(false);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setWorking(false);
    }
  };
  return (
    <div className="turn-undo f-caption" role="group" aria-label="这一轮的改动">
      {!undone && asking ? (
        <>
          <span>把这一轮改过的 {checkpoint.count} 个文件改回去？</span>
          <Button small kind="danger" disabled={working || busy} onClick={() => void call(true)}>
            撤销
          </Button>
          <Button small onClick={() => setAsking(false)}>
            算了
          </Button>
        </>
      ) : !undone ? (
        <>
          {text && <span className="c-muted">{text}</span>}
          <button
            type="button"
            className="link-btn"
            disabled={busy || working}
            title={busy ? "等这一轮结束再撤销" : checkpoint.files.join("\n")}
            onClick={() => setAsking(true)}
          >
            撤销这一轮的改动
          </button>
        </>
      ) : (
        <>
          <span className="c-muted">{text || "这一轮的改动已撤销"}</span>
          <button
            type="button"
            className="link-btn"
            disabled={busy || working}
            title={busy ? "等这一轮结束再恢复" : "把撤销的改动放回去"}
            onClick={() => void call(false)}
          >
            恢复
          </button>
        </>
      )}
      {error && <span className="c-danger">{error}</span>}
    </div>
  );
}

// Over its limit when the server gives a limit and the count passes it.
export function memoryOver(summary: Json | undefined): number | null {
  const max = summary?.max;
  const count = summary?.count;
  if (typeof max !== "number" || typeof count !== "number") return null;
  return count > max ? max : null;
}

// The notice in the main assistant chat and on the home page: the limit the server gives goes into the text.
export function MemoryNotice({ onOpen }: { onOpen: () => void }) {
  const memory = useQuery({ ...memoryQuery(), refetchInterval: 60_000 });
  const max = memoryOver(memory.data);
  if (max === null) return null;
  const text = `记忆超过 ${max} 条了：多出来的 Tovix 看不到目录，去记忆页删掉几条用不上的`;
  return (
    <button type="button" className="memory-notice ring" aria-label={`${text}，打开记忆页`} onClick={onOpen}>
      {text}
    </button>
  );
}

// The memory page's line for the same state.
export const memoryPageNotice = (max: number): string =>
  `关于你的超过 ${max} 条了：多出来的 Tovix 看不到目录，删掉几条用不上的`;
