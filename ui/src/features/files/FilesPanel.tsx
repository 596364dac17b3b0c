// The right panel "文件": the documents of the chat's folder in the cloud
// space, with a viewer, upload, new folder, rename, move by menu or drag,
// download, and delete with undo.
import { useQuery, useQueryClient, type MutationOptions } from "@tanstack/react-query";
import { useEffect, useRef, useState, type DragEvent, type MouseEvent } from "react";
import {
  deleteFile,
  downloadFile,
  fileAddress,
  filesQuery,
  makeFolder,
  moveFiles,
  restoreFile,
  upload,
  type Json,
  runMutation,
} from "../../api";
import { inApp, invoke } from "../../bridge/native";
import { Button, Dialog, errorMessage, Icon, IconButton, Menu, showToast, TextField, type MenuEntry } from "../../kit";
import { sizeText, todayOrDate } from "../../lib/time";
import { Viewer } from "./Viewer";
import {
  baseName,
  clickSelection,
  deleteQuestion,
  depthOf,
  dropMoves,
  failureText,
  isInside,
  moveTargets,
  nameProblem,
  parentOf,
  ROW_DRAG_TYPE,
  topmost,
  UPLOAD_MAX_BYTES,
  type Entry,
  type Failure,
} from "./rules";
import "./files.css";

interface Note {
  text: string;
  bad?: boolean;
  action?: { label: string; run: () => void };
}

const NOTE_MS = 4000;
const ACTION_NOTE_MS = 10_000;

const joinPath = (dir: string, name: string) => (dir ? `${dir}/${name}` : name);

function saveBlob(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function inTextField(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))
  );
}

function useNote(): [Note | null, (n: Note | null) => void] {
  const [note, setNote] = useState<Note | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const show = (n: Note | null) => {
    clearTimeout(timer.current);
    setNote(n);
    if (n) timer.current = setTimeout(() => setNote(null), n.action ? ACTION_NOTE_MS : NOTE_MS);
  };
  return [note, show];
}

type MenuAt = { path: string; anchor: Element | { left: number; top: number; right: number; bottom: number } };

export function FilesPanel({ folder }: { folder: string | null }) {
  const client = useQueryClient();
  const list = useQuery(filesQuery(folder));
  const items = (list.data ?? []) as Entry[];
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const [viewing, setViewing] = useState<string | null>(null);
  const [viewError, setViewError] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [moving, setMoving] = useState<{ paths: string[]; anchor: MenuAt["anchor"] } | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [newName, setNewName] = useState("");
  const [making, setMaking] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string[] | null>(null);
  const [note, setNote] = useNote();
  const fileInput = useRef<HTMLInputElement>(null);
  const rows = useRef(new Map<string, HTMLElement>());

  const run = <T, V>(options: MutationOptions<T, Error, V>, vars: V): Promise<T> => runMutation(options, vars, client);
  const entry = (path: string) => items.find((i) => i.path === path);
  const order = items.filter((i) => !i.own).map((i) => i.path);

  // Ctrl+Z outside text fields takes the undo note's action.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "z" || !note?.action || inTextField(e.target)) return;
      e.preventDefault();
      const act = note.action;
      setNote(null);
      act.run();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  // ---- actions ----

  async function save(path: string): Promise<void> {
    if (!inApp) {
      try {
        saveBlob(await downloadFile(path, folder), baseName(path));
      } catch (e) {
        showToast(`没存下来：${errorMessage(e)}`);
      }
      return;
    }
    try {
      const saved = await invoke("file_save", { path, project: folder });
      if (typeof saved === "string")
        showToast(`已存到 ${saved}`, { ms: 6000, action: { label: "打开所在文件夹", onClick: () => reveal(saved) } });
    } catch (e) {
      showToast(`没存下来：${errorMessage(e)}`);
    }
  }

  function reveal(path: string): void {
    invoke("file_reveal", { path }).catch((e) => showToast(`没打开：${errorMessage(e)}`));
  }

  function openFile(path: string): void {
    if (!inApp) {
      window.open(fileAddress(path, folder), "_blank", "noopener");
      return;
    }
    setViewError(null);
    invoke("file_open", { path, project: folder }).catch((e) => setViewError(`打不开：${errorMessage(e)}`));
  }

  async function downloadFolder(path: string): Promise<void> {
    const name = baseName(path);
    setNote({ text: `正在打包「${name}」…` });
    try {
      if (inApp) {
        const saved = await invoke("file_save", { path, project: folder, zip: true });
        if (typeof saved === "string")
          setNote({ text: `已存到 ${baseName(saved)}`, action: { label: "打开所在文件夹", run: () => reveal(saved) } });
        else setNote(null);
      } else {
        saveBlob(await downloadFile(path, folder, true), `${name}.zip`);
        setNote(null);
      }
    } catch (e) {
      setNote({ text: `没打包成：${errorMessage(e)}`, bad: true });
    }
  }

  async function uploadAll(files: readonly File[]): Promise<void> {
    for (const file of files) {
      if (file.size > UPLOAD_MAX_BYTES) {
        setNote({ text: "没传上：超过 100 MB", bad: true });
        continue;
      }
      setNote({ text: `正在传 ${file.name}…` });
      try {
        const reply = (await run(upload, { file, folder })) as Json | undefined;
        setNote({ text: `传上来了：${file.name}` });
        if (typeof reply?.warn === "string" && reply.warn) setNote({ text: reply.warn, bad: true });
      } catch (e) {
        setNote({ text: `没传上：${errorMessage(e)}`, bad: true });
      }
    }
  }

  async function moveAll(moves: readonly [string, string][]): Promise<void> {
    for (const [from, to] of moves) {
      try {
        await run(moveFiles, { folder, from, to });
      } catch (e) {
        setNote({ text: failureText("没挪成", [{ path: from, message: errorMessage(e) }]), bad: true });
        return;
      }
    }
    setSelected(new Set());
  }

  async function rename(path: string, name: string): Promise<void> {
    const trimmed = name.trim();
    setRenaming(null);
    if (trimmed === baseName(path)) return;
    const problem = nameProblem(trimmed);
    if (problem) {
      setNote({ text: problem, bad: true });
      return;
    }
    try {
      await run(moveFiles, { folder, from: path, to: joinPath(parentOf(path), trimmed) });
    } catch (e) {
      setNote({ text: `没改成：${errorMessage(e)}`, bad: true });
    }
  }

  async function mkdir(name: string): Promise<void> {
    setMaking(null);
    try {
      await run(makeFolder, { folder, path: name.trim() });
      setNote({ text: `建好了：${name.trim()}` });
    } catch (e) {
      setNote({ text: `没建成：${errorMessage(e)}`, bad: true });
    }
  }

  async function remove(paths: readonly string[]): Promise<void> {
    setDeleting(null);
    const tokens: unknown[] = [];
    const failures: Failure[] = [];
    for (const path of topmost(paths)) {
      try {
        const reply = (await run(deleteFile, { folder, path })) as Json;
        tokens.push(reply.undo);
      } catch (e) {
        failures.push({ path, message: errorMessage(e) });
      }
    }
    setSelected(new Set());
    if (tokens.length === 0) {
      setNote({ text: failureText("没删掉", failures), bad: true });
      return;
    }
    const done = paths.length === 1 ? `已删除「${baseName(paths[0])}」` : `已删除所选的 ${paths.length} 项`;
    const tail = failures.length ? `；${failureText("没删掉", failures)}` : "";
    setNote({
      text: done + tail,
      bad: failures.length > 0,
      action: { label: "撤销", run: () => void restore(tokens) },
    });
  }

  async function restore(tokens: readonly unknown[]): Promise<void> {
    for (const undo of tokens) {
      try {
        await run(restoreFile, undo);
      } catch (e) {
        setNote({ text: `没放回来：${errorMessage(e)}`, bad: true });
        return;
      }
    }
  }

  // ---- rows ----

  function click(e: MouseEvent, item: Entry): void {
    if (item.own) return;
    const next = clickSelection(order, selected, anchor, item.path, {
      ctrl: e.ctrlKey || e.metaKey,
      shift: e.shiftKey,
    });
    setSelected(next);
    if (!e.shiftKey) setAnchor(item.path);
    if (!e.ctrlKey && !e.metaKey && !e.shiftKey && !item.dir) {
      setViewError(null);
      setViewing(item.path);
    }
  }

  function dragged(path: string): string[] {
    return selected.has(path) ? [...selected] : [path];
  }

  function onDrop(e: DragEvent, target: Entry | null): void {
    const path = e.dataTransfer.getData(ROW_DRAG_TYPE);
    if (e.dataTransfer.types.includes(ROW_DRAG_TYPE)) {
      e.preventDefault();
      e.stopPropagation();
      if (path && target?.dir && !target.own) void moveAll(dropMoves(items, dragged(path), target.path));
      return;
    }
    if (e.dataTransfer.files.length > 0) {
      e.preventDefault();
      e.stopPropagation();
      void uploadAll(Array.from(e.dataTransfer.files));
    }
  }

  function rowMenu(item: Entry): MenuEntry[] {
    return [
      {
        label: "改名",
        onClick: () => {
          setNewName(baseName(item.path));
          setRenaming(item.path);
        },
      },
      { label: "移到…", onClick: () => setMoving({ paths: [item.path], anchor: menu!.anchor }) },
      ...(item.dir ? [{ label: "下载文件夹", onClick: () => void downloadFolder(item.path) }] : []),
      "-",
      { label: "删除", danger: true, onClick: () => setDeleting([item.path]) },
    ];
  }

  function targetMenu(paths: string[]): MenuEntry[] {
    const targets = moveTargets(items, paths);
    if (targets.length === 0) return [{ label: "还没有别的文件夹", disabled: true }];
    return targets.map((t) => ({
      label: t === "" ? "最上层" : t,
      onClick: () => void moveAll(dropMoves(items, paths, t)),
    }));
  }

  const viewed = viewing === null ? null : entry(viewing);
  if (viewing !== null && list.data && !viewed)
    return (
      <div className="files">
        <div className="files-gone">
          <p>「{baseName(viewing)}」已经被删了或改名了。</p>
          <Button onClick={() => setViewing(null)}>回文件列表</Button>
        </div>
      </div>
    );
  if (viewed) {
    const back = () => {
      const path = viewed.path;
      setViewing(null);
      setTimeout(() => rows.current.get(path)?.focus(), 0);
    };
    return (
      <div className="files">
        <Viewer
          folder={folder}
          entry={viewed}
          error={viewError}
          actions={{ save: () => void save(viewed.path), open: () => openFile(viewed.path), back }}
        />
      </div>
    );
  }

  return (
    <div
      className="files"
      onDragOver={(e) => {
        if (e.dataTransfer.types.includes("Files")) e.preventDefault();
      }}
      onDrop={(e) => onDrop(e, null)}
    >
      {selected.size > 1 && (
        <div className="files-bar" role="toolbar" aria-label="所选">
          <span>已选 {selected.size} 项</span>
          <button
            type="button"
            className="link-btn"
            onClick={(e) => setMoving({ paths: [...selected], anchor: e.currentTarget })}
          >
            移到…
          </button>
          <button type="button" className="link-btn" onClick={() => setDeleting([...selected])}>
            删除所选
          </button>
          <button type="button" className="link-btn" onClick={() => setSelected(new Set())}>
            取消选择
          </button>
        </div>
      )}
      <div className="files-list" role="list" aria-label="文件">
        {list.isError && !list.data && <p role="alert">{list.error.message}</p>}
        {list.data && items.length === 0 && <p className="c-muted">还没有文件。</p>}
        {items.map((item) => {
          const name = item.name ?? baseName(item.path);
          const size = item.dir
            ? item.own
              ? "它自己的东西"
              : `${item.files ?? items.filter((i) => !i.dir && isInside(i.path, item.path)).length} 个`
            : sizeText(item.size ?? 0);
          return (
            <div
              key={item.path}
              ref={(el) => {
                if (el) rows.current.set(item.path, el);
                else rows.current.delete(item.path);
              }}
              role="listitem"
              tabIndex={item.own ? -1 : 0}
              aria-selected={item.own ? undefined : selected.has(item.path)}
              className={selected.has(item.path) ? "files-row selected ring" : "files-row ring"}
              style={{ paddingLeft: 16 + 16 * depthOf(item.path) }}
              draggable={!item.own}
              onDragStart={(e) => {
                e.dataTransfer.setData(ROW_DRAG_TYPE, item.path);
                e.dataTransfer.effectAllowed = "move";
              }}
              onDragOver={(e) => {
                if (item.dir && e.dataTransfer.types.includes(ROW_DRAG_TYPE)) e.preventDefault();
              }}
              onDrop={(e) => onDrop(e, item)}
              onClick={(e) => click(e, item)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && e.target === e.currentTarget && !item.own)
                  click(e as unknown as MouseEvent, item);
              }}
              onContextMenu={(e) => {
                if (item.own) return;
                e.preventDefault();
                setMenu({
                  path: item.path,
                  anchor: { left: e.clientX, top: e.clientY, right: e.clientX, bottom: e.clientY },
                });
              }}
            >
              <Icon name={item.dir ? "folder" : "doc.text"} />
              {renaming === item.path ? (
                <input
                  className="field files-rename"
                  autoFocus
                  aria-label={`给 ${name} 改名`}
                  value={newName}
                  onClick={(e) => e.stopPropagation()}
                  onChange={(e) => setNewName(e.target.value)}
                  onBlur={() => setRenaming(null)}
                  onKeyDown={(e) => {
                    e.stopPropagation();
                    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
                    if (e.key === "Enter") void rename(item.path, newName);
                    else if (e.key === "Escape") setRenaming(null);
                  }}
                />
              ) : (
                <span className="files-name">{name}</span>
              )}
              <span className="files-size c-muted">{size}</span>
              <span className="files-date c-muted">{todayOrDate(item.modifiedAt)}</span>
              {!item.own && (
                <IconButton
                  icon="ellipsis"
                  label={`更多：${name}`}
                  onClick={(e) => {
                    e.stopPropagation();
                    setMenu({ path: item.path, anchor: e.currentTarget });
                  }}
                />
              )}
            </div>
          );
        })}
      </div>
      <footer className="files-foot">
        {note ? (
          <div className={note.bad ? "files-status c-warn" : "files-status"} role="status">
            <Icon name={note.bad ? "exclamationmark.triangle" : "checkmark.circle"} />
            {note.action ? (
              <>
                <span>{note.text}</span>
                <button
                  type="button"
                  className="link-btn"
                  onClick={() => {
                    const act = note.action!;
                    setNote(null);
                    act.run();
                  }}
                >
                  {note.action.label}
                </button>
              </>
            ) : (
              <button type="button" className="files-note-close" title="点一下收起" onClick={() => setNote(null)}>
                {note.text}
              </button>
            )}
          </div>
        ) : (
          <span className="files-status c-muted">这条对话的文件</span>
        )}
        <button type="button" className="link-btn" onClick={() => setMaking("")}>
          新建文件夹
        </button>
        <button type="button" className="link-btn" onClick={() => fileInput.current?.click()}>
          上传
        </button>
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          aria-label="选文件传上来"
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            e.target.value = "";
            void uploadAll(files);
          }}
        />
      </footer>
      {menu && (
        <Menu
          anchor={menu.anchor}
          label={`更多：${baseName(menu.path)}`}
          items={rowMenu(entry(menu.path) ?? { path: menu.path })}
          onClose={() => setMenu(null)}
        />
      )}
      {moving && (
        <Menu anchor={moving.anchor} label="移到" items={targetMenu(moving.paths)} onClose={() => setMoving(null)} />
      )}
      {making !== null && (
        <Dialog
          title="新建文件夹"
          onClose={() => setMaking(null)}
          buttons={
            <>
              <Button onClick={() => setMaking(null)}>取消</Button>
              <Button kind="primary" disabled={nameProblem(making) !== null} onClick={() => void mkdir(making)}>
                建
              </Button>
            </>
          }
        >
          <TextField
            label="文件夹名字"
            placeholder="文件夹名字"
            autoFocus
            value={making}
            onChange={setMaking}
            onSubmit={() => nameProblem(making) === null && void mkdir(making)}
          />
          {making !== "" && nameProblem(making) && <p className="c-danger">{nameProblem(making)}</p>}
        </Dialog>
      )}
      {deleting && (
        <Dialog
          title={deleteQuestion(items, deleting).title}
          onClose={() => setDeleting(null)}
          buttons={
            <>
              <Button onClick={() => setDeleting(null)}>取消</Button>
              <Button kind="danger" onClick={() => void remove(deleting)}>
                删除
              </Button>
            </>
          }
        >
          <p>{deleteQuestion(items, deleting).text}</p>
        </Dialog>
      )}
    </div>
  );
}
