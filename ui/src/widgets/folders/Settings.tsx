// The folder settings dialog: name and goal, where the folder is kept, its
// sources, its memory, its chats, archiving and deleting.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { addMemory, changeFolder, folderChatsQuery, folderQuery, memoryQuery, type Folder, type Json } from "../../api";
import { Button, Dialog, FormItem, SkeletonRows, TextField, errorMessage, showToast } from "../../kit";
import { nowSeconds } from "../../lib/time";
import type { Source } from "../../lib/source";
import { deleteFolder, moveFolderHere, moveFolderToCloud, useThisDevice } from "../../api/localchat/sync";
import { nav, navigation } from "../../nav";
import { runMutation } from "../../api";
import { archiveFolderWithUndo, LOCAL_ONLY_NOTE, NOT_CONNECTED } from "./NewFolder";
import { SourcesSection } from "./Sources";

// Only the fields that changed, trimmed; an empty name is no change.
export function settingsChanges(folder: Pick<Folder, "name" | "brief">, name: string, brief: string): Json {
  const out: Json = {};
  if (name.trim() && name.trim() !== folder.name.trim()) out.name = name.trim();
  if (brief.trim() !== (folder.brief ?? "").trim()) out.brief = brief.trim();
  return out;
}

export const deleteAllowed = (typed: string, name: string): boolean => typed.trim() === name.trim();

export function relativeAge(t: number | undefined, now: number): string {
  if (typeof t !== "number") return "";
  const s = Math.max(0, now - t);
  if (s < 45) return "刚刚";
  if (s < 3600) return `${Math.max(1, Math.round(s / 60))} 分钟前`;
  if (s < 86_400) return `${Math.floor(s / 3600)} 小时前`;
  return `${Math.floor(s / 86_400)} 天前`;
}

const FACT_TAG = /^【(你是谁|你的要求|在做的事|去哪找)】\s*/;
export const factText = (text: string): string => text.replace(FACT_TAG, "");

export function lostToast(lost: unknown): void {
  const n = typeof lost === "number" ? lost : 0;
  if (n > 0) showToast(`换过来了。有 ${n} 条对话的记录留在原来那台电脑上，在这台是空的`, { ms: 8000 });
}

export function FolderSettingsDialog({
  id,
  deleting: startDeleting,
  onClose,
}: {
  id: string;
  deleting?: boolean;
  onClose: () => void;
}) {
  const folder = useQuery(folderQuery(id));
  const f = folder.data;
  const [name, setName] = useState<string | null>(null);
  const [brief, setBrief] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [deleting, setDeleting] = useState(startDeleting === true);
  if (!f)
    return (
      <Dialog title="文件夹设置" onClose={onClose}>
        {folder.isError ? <p role="alert">{folder.error.message}</p> : <SkeletonRows count={3} />}
      </Dialog>
    );
  if (deleting) return <DeleteStep folder={f} onBack={() => setDeleting(false)} onClose={onClose} />;
  const shownName = name ?? f.name;
  const shownBrief = brief ?? f.brief ?? "";
  const save = async () => {
    const changes = settingsChanges(f, shownName, shownBrief);
    if (Object.keys(changes).length === 0) {
      onClose();
      return;
    }
    setSaving(true);
    try {
      await runMutation(changeFolder, { id, ...changes });
      onClose();
    } catch (e) {
      setError(errorMessage(e));
      setSaving(false);
    }
  };
  return (
    <Dialog
      title="文件夹设置"
      width={520}
      onClose={onClose}
      buttons={
        <>
          <Button onClick={onClose}>取消</Button>
          <Button kind="primary" disabled={!shownName.trim() || saving} onClick={() => void save()}>
            {saving ? "正在存…" : "存"}
          </Button>
        </>
      }
    >
      <FormItem label="名字">
        {(fid) => <TextField id={fid} value={shownName} onChange={setName} placeholder="文件夹名" />}
      </FormItem>
      <FormItem label="目标" note="可以不写，之后在文件夹设置里也能改。">
        {(fid) => (
          <TextField
            id={fid}
            value={shownBrief}
            onChange={setBrief}
            placeholder="做成什么样、什么时候要"
            lines={Math.min(4, Math.max(1, shownBrief.split("\n").length))}
          />
        )}
      </FormItem>
      {error && (
        <p className="c-danger" role="alert">
          {error}
        </p>
      )}
      <section aria-label="存在哪" className="folder-section">
        <h3 className="f-sub">存在哪</h3>
        <StorageBlock folder={f} />
      </section>
      <section aria-label="来源" className="folder-section">
        <h3 className="f-sub">来源</h3>
        <SourcesSection folder={id} sources={(f.sources ?? []) as unknown as Source[]} />
      </section>
      <section aria-label="文件夹记忆" className="folder-section">
        <h3 className="f-sub">文件夹记忆</h3>
        <MemoryBlock folder={id} />
      </section>
      <section aria-label="里面的对话" className="folder-section">
        <h3 className="f-sub">里面的对话</h3>
        <ChatsBlock folder={f} onClose={onClose} />
      </section>
      <div className="folder-danger">
        <Button
          onClick={() => {
            onClose();
            void archiveFolderWithUndo(f);
          }}
        >
          归档
        </Button>
        <Button kind="danger" onClick={() => setDeleting(true)}>
          删除…
        </Button>
      </div>
    </Dialog>
  );
}

function StorageBlock({ folder }: { folder: Folder }) {
  const device = useThisDevice();
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(false);
  const [error, setError] = useState("");
  const here = !!folder.localDevice && folder.localDevice === device;
  const elsewhere = !!folder.localDevice && !here;
  const move = async (fn: () => Promise<unknown>) => {
    setBusy(true);
    setError("");
    try {
      lostToast(await fn());
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
      setAsking(false);
    }
  };
  const text = here
    ? `存在这台电脑上。${LOCAL_ONLY_NOTE}`
    : elsewhere
      ? `存在「${folder.localDeviceName || "另一台设备"}」上`
      : "存在云端：哪台设备上都能接着聊";
  const blocked = !here && !device;
  return (
    <div>
      <p className="f-caption">{text}</p>
      {here ? (
        <Button disabled={busy} onClick={() => void move(() => moveFolderToCloud(folder.id))}>
          {busy ? "正在转…" : "改存云端"}
        </Button>
      ) : (
        <Button
          disabled={busy || blocked}
          onClick={() => (elsewhere ? setAsking(true) : void move(() => moveFolderHere(folder.id, device)))}
        >
          {busy ? "正在转…" : elsewhere ? "换到这台电脑上" : "改存这台电脑上"}
        </Button>
      )}
      {blocked && <p className="f-caption c-subtle">{NOT_CONNECTED}才能存过来</p>}
      {asking && (
        <div role="group" aria-label="换到这台电脑上？" className="source-confirm">
          <p>换到这台电脑上？</p>
          <p className="f-caption c-subtle">
            原来在「{folder.localDeviceName || "另一台设备"}」上的对话记录这台拿不到，换过来是空的。
          </p>
          <Button onClick={() => setAsking(false)}>取消</Button>
          <Button kind="primary" disabled={busy} onClick={() => void move(() => moveFolderHere(folder.id, device))}>
            换过来
          </Button>
        </div>
      )}
      {error && <p className="c-danger">{error}</p>}
    </div>
  );
}

function MemoryBlock({ folder }: { folder: string }) {
  const memory = useQuery({ ...memoryQuery(), refetchInterval: 15_000 });
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  const chats = Array.isArray((memory.data as Json | undefined)?.chats) ? ((memory.data as Json).chats as Json[]) : [];
  const facts = (chats.find((c) => c.projectId === folder)?.facts ?? []) as Json[];
  const add = async () => {
    if (!text.trim()) return;
    try {
      await runMutation(addMemory, { scope: folder, text: text.trim() });
      setText("");
      setError("");
    } catch (e) {
      setError(errorMessage(e));
    }
  };
  return (
    <div>
      {facts.length === 0 ? (
        <p className="f-caption c-muted">还没记。在这个文件夹的对话里说「记住…」，或者在下面写一句。</p>
      ) : (
        <ul className="folder-facts">
          {facts.map((fact, i) => (
            <li key={String(fact.id ?? i)}>
              {factText(String(fact.text ?? ""))}
              {Boolean(fact.who || fact.at) && (
                <span className="f-caption c-subtle"> {[fact.who, fact.at].filter(Boolean).join(" · ")}</span>
              )}
            </li>
          ))}
        </ul>
      )}
      <div className="folder-remember">
        <TextField
          value={text}
          onChange={setText}
          placeholder="记住一条……"
          label="记住一条"
          onSubmit={() => void add()}
        />
        <Button disabled={!text.trim()} onClick={() => void add()}>
          记住
        </Button>
      </div>
      {error && <p className="c-danger">{error}</p>}
    </div>
  );
}

function ChatsBlock({ folder, onClose }: { folder: Folder; onClose: () => void }) {
  const chats = useQuery(folderChatsQuery(folder.id));
  const now = nowSeconds();
  if (chats.isPending) return <SkeletonRows count={2} />;
  return (
    <div role="list" aria-label="里面的对话">
      {(chats.data ?? []).map((t) => (
        <button
          key={t.id}
          type="button"
          role="listitem"
          className="folder-chat ring"
          onClick={() => {
            onClose();
            nav.chat(folder.id, t.primary ? null : t.id);
          }}
        >
          <span className="one-line">{t.primary ? folder.name : t.title || "新对话"}</span>
          <span className="c-subtle">{relativeAge(t.lastAt, now)}</span>
        </button>
      ))}
    </div>
  );
}

function DeleteStep({ folder, onBack, onClose }: { folder: Folder; onBack: () => void; onClose: () => void }) {
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const remove = async () => {
    setBusy(true);
    try {
      const wasOpen = navigation.getState().projectId === folder.id;
      await runMutation(deleteFolder, { id: folder.id, confirm: folder.name });
      onClose();
      if (wasOpen) nav.home();
    } catch (e) {
      setError(errorMessage(e));
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={`删除「${folder.name}」？`}
      onClose={onClose}
      buttons={
        <>
          <Button onClick={onBack}>取消</Button>
          <Button kind="danger" disabled={busy || !deleteAllowed(typed, folder.name)} onClick={() => void remove()}>
            {busy ? "正在删…" : "删除文件夹"}
          </Button>
        </>
      }
    >
      <p>里面的对话、记忆和文件一起删掉，不能恢复。</p>
      <TextField
        value={typed}
        onChange={setTyped}
        placeholder={`输入文件夹名「${folder.name}」确认`}
        label="输入文件夹名，确认删除"
        autoFocus
      />
      {error && (
        <p className="c-danger" role="alert">
          {error}
        </p>
      )}
    </Dialog>
  );
}
