// The menu of one chat: the row's more button, its context menu and the chat
// header's title menu all take their entries from `useChatMenuEntries`, and
// render its `layer` (the rename and delete dialogs and the move picker).
import { useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { foldersQuery, type ChatRef, type Folder } from "../../api";
import { Button, Dialog, Menu, TextField, type MenuEntry, type Rect } from "../../kit";
import { archiveFolderWithUndo, NewFolderDialog } from "../../widgets/folders/NewFolder";
import { newThreadIn, openFolderSettings } from "../../widgets/folders/open";
import {
  archiveChat,
  copyMarkdown,
  deleteChat,
  exportMarkdown,
  moveThread,
  rename,
  toggleRead,
  togglePin,
} from "./actions";

type Layer = null | { kind: "rename" } | { kind: "delete" } | { kind: "move"; at: Rect } | { kind: "new-folder" };

// Where the menu item being chosen sits, for the picker that replaces it.
function activeRect(): Rect {
  const el = document.activeElement;
  if (el instanceof HTMLElement) return el.getBoundingClientRect();
  return { left: 100, top: 100, right: 100, bottom: 100 };
}

// The menu's groups for one chat; empty groups are left out.
export function chatMenuGroups(
  chat: ChatRef,
  does: {
    rename: () => void;
    pin: () => void;
    read: () => void;
    up: () => void;
    down: () => void;
    newHere: () => void;
    move: () => void;
    moveOut: () => void;
    copy: () => void;
    exportMd: () => void;
    settings: () => void;
    archiveFolder: () => void;
    archive: () => void;
    remove: () => void;
  },
): MenuEntry[][] {
  const inFolder = chat.folder !== null;
  const movable = !chat.channel && !(inFolder && chat.primary) && chat.thread !== null;
  const groups: MenuEntry[][] = [
    [
      { label: "改名…", onClick: does.rename },
      { label: chat.pinned ? "取消置顶" : "置顶", onClick: does.pin },
      ...(chat.channel ? [] : [{ label: chat.unread ? "标为已读" : "标为未读", onClick: does.read }]),
    ],
    [
      ...(chat.shift?.up ? [{ label: "上移", onClick: does.up }] : []),
      ...(chat.shift?.down ? [{ label: "下移", onClick: does.down }] : []),
    ],
    inFolder ? [{ label: "在这个文件夹里新开一条", onClick: does.newHere }] : [],
    [
      ...(movable ? [{ label: "移到文件夹…", onClick: does.move }] : []),
      ...(movable && inFolder ? [{ label: "移出文件夹", onClick: does.moveOut }] : []),
    ],
    [
      { label: "复制为 Markdown", onClick: does.copy },
      { label: "导出 .md…", onClick: does.exportMd },
    ],
    inFolder
      ? [
          { label: "文件夹设置…", onClick: does.settings },
          { label: "归档文件夹", onClick: does.archiveFolder },
        ]
      : [],
    inFolder
      ? [{ label: "删除…", danger: true, onClick: does.remove }]
      : chat.channel
        ? []
        : [
            { label: "归档", onClick: does.archive },
            { label: "删除…", danger: true, onClick: does.remove },
          ],
  ];
  return groups.filter((g) => g.length > 0);
}

export function joinGroups(groups: readonly MenuEntry[][]): MenuEntry[] {
  return groups.flatMap((g, i) => (i === 0 ? g : ["-" as const, ...g]));
}

// The chat menu's entries and the layer its dialogs open in. `shift` moves a
// pinned chat up or down (the list passes it; the chat header leaves it out).
export function useChatMenuEntries(
  chat: ChatRef | null,
  shift?: (dir: -1 | 1) => void,
): { entries: MenuEntry[]; layer: ReactNode } {
  const [layer, setLayer] = useState<Layer>(null);
  const folders = useQuery({ ...foldersQuery(), enabled: chat !== null });
  const client = useQueryClient();
  if (!chat) return { entries: [], layer: null };
  const folderOf = (id: string | null) => (id ? (folders.data ?? []).find((f) => f.id === id) : undefined);
  const close = () => setLayer(null);
  const groups = chatMenuGroups(chat, {
    rename: () => setLayer({ kind: "rename" }),
    pin: () => void togglePin(chat),
    read: () => void toggleRead(chat),
    up: () => shift?.(-1),
    down: () => shift?.(1),
    newHere: () => chat.folder && newThreadIn(chat.folder),
    move: () => setLayer({ kind: "move", at: activeRect() }),
    moveOut: () => void moveThread(chat, null),
    copy: () => void copyMarkdown(chat),
    exportMd: () => void exportMarkdown(chat),
    settings: () => chat.folder && openFolderSettings(chat.folder),
    archiveFolder: () => {
      const f = folderOf(chat.folder);
      if (f) void archiveFolderWithUndo(f);
    },
    archive: () => void archiveChat(chat),
    remove: () => setLayer({ kind: "delete" }),
  });
  let shown: ReactNode = null;
  if (layer?.kind === "rename") shown = <RenameDialog chat={chat} onClose={close} />;
  else if (layer?.kind === "delete")
    shown = (
      <Dialog
        title={`删除「${chat.title}」？`}
        onClose={close}
        buttons={
          <>
            <Button onClick={close}>取消</Button>
            <Button
              kind="danger"
              onClick={() => {
                close();
                void deleteChat(chat);
              }}
            >
              删除
            </Button>
          </>
        }
      >
        <p>先放进「最近删除」，7 天内能拿回来，过后记录和文件一起彻底删掉。</p>
      </Dialog>
    );
  else if (layer?.kind === "move") {
    const targets = (folders.data ?? []).filter(
      (f: Folder) => f.kind === "project" && !f.orgId && f.id !== chat.folder,
    );
    shown = (
      <Menu
        anchor={layer.at}
        label="移到文件夹"
        onClose={close}
        items={[
          ...targets.map((f) => ({
            label: f.name,
            icon: "folder",
            onClick: () => void moveThread(chat, f.id, f.name),
          })),
          ...(targets.length ? ["-" as const] : []),
          { label: "新建文件夹…", onClick: () => setTimeout(() => setLayer({ kind: "new-folder" }), 0) },
        ]}
      />
    );
  } else if (layer?.kind === "new-folder")
    shown = (
      <NewFolderDialog
        noStorage
        onClose={close}
        onDone={(id) => {
          close();
          void client.invalidateQueries({ queryKey: ["projects"] });
          void moveThread(chat, id);
        }}
      />
    );
  return { entries: joinGroups(groups), layer: shown };
}

function RenameDialog({ chat, onClose }: { chat: ChatRef; onClose: () => void }) {
  const [name, setName] = useState(chat.title);
  const save = () => {
    onClose();
    void rename(chat, name);
  };
  return (
    <Dialog
      title="改名"
      onClose={onClose}
      buttons={
        <>
          <Button onClick={onClose}>取消</Button>
          <Button kind="primary" onClick={save}>
            改
          </Button>
        </>
      }
    >
      <SelectedField value={name} onChange={setName} onSubmit={save} />
    </Dialog>
  );
}

// A text field whose text starts selected.
function SelectedField(props: { value: string; onChange: (v: string) => void; onSubmit: () => void }) {
  return (
    <div
      ref={(el) => {
        const input = el?.querySelector("input");
        if (input && !input.dataset.selected) {
          input.dataset.selected = "1";
          input.focus();
          input.select();
        }
      }}
    >
      <TextField {...props} placeholder="对话名" label="对话名" />
    </div>
  );
}
