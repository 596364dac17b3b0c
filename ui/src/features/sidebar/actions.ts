// What the chat list and the chat menu do to chats: rename, pin, read state,
// moves, archive, delete and export, each with its toast.
import {
  archiveFolder,
  changeChat,
  type ChatRef,
  changeFolder,
  exportChat,
  moveChat,
  pinOrder,
  runMutation,
  saveBlob,
  trashFolder,
  unarchiveFolder,
  type Json,
} from "../../api";
import { showError, showToast } from "../../kit";
import { nav, navigation } from "../../nav";
import { exportFileName } from "./model";

export const UNDO_MS = 6000;
export const ARCHIVE_HINT = "。在「文件夹」页最底下的「已归档」里能找回";

// A thread that is not its chat's primary is changed as a thread, a chat through its folder item.
export function patchChat(ref: ChatRef, fields: Json): Promise<unknown> {
  return ref.thread && (!ref.primary || ref.folder)
    ? runMutation(changeChat, { id: ref.thread, ...fields })
    : runMutation(changeFolder, { id: ref.projectId, ...fields });
}

export function isOpen(ref: ChatRef): boolean {
  const s = navigation.getState();
  if (s.page !== "chat" || s.projectId !== ref.projectId) return false;
  return ref.primary ? s.chatId === null || s.chatId === ref.thread : s.chatId === ref.thread;
}

export function openChat(ref: ChatRef, focus: unknown = null): void {
  nav.chat(ref.projectId, ref.primary && !ref.folder ? null : ref.thread, focus);
}

export async function rename(ref: ChatRef, name: string): Promise<void> {
  const text = name.trim();
  if (!text) {
    showToast("名字不能空着，没改");
    return;
  }
  try {
    await patchChat(ref, ref.thread && !ref.primary ? { title: text } : { name: text });
  } catch (e) {
    showError(e);
  }
}

export async function togglePin(ref: ChatRef): Promise<void> {
  try {
    await patchChat(ref, { pinned: !ref.pinned });
  } catch (e) {
    showError(e);
  }
}

export async function toggleRead(ref: ChatRef): Promise<void> {
  try {
    await patchChat(ref, { unread: !ref.unread });
    if (!ref.unread && isOpen(ref)) nav.home();
  } catch (e) {
    showError(e);
  }
}

export async function savePinOrder(ids: string[]): Promise<boolean> {
  try {
    await runMutation(pinOrder, ids);
    return true;
  } catch (e) {
    showError(e, "没挪成");
    return false;
  }
}

interface Moved {
  projectId?: string;
  chatId?: string;
  id?: string;
}

// Moves a thread into a folder (or out with null) and opens it at its new
// place when it was open. The toast's "撤销" moves it back.
export async function moveThread(ref: ChatRef, folder: string | null, folderName?: string): Promise<void> {
  if (!ref.thread) return;
  const wasOpen = isOpen(ref);
  const thread = ref.thread;
  let reply: Moved;
  try {
    reply = (await runMutation(moveChat, { id: thread, folder })) as Moved;
  } catch (e) {
    showError(e, "没挪成");
    return;
  }
  const reopen = (r: Moved, inFolder: boolean) => {
    if (!r.projectId) return;
    nav.chat(r.projectId, inFolder ? (r.chatId ?? r.id ?? thread) : null);
  };
  if (wasOpen) reopen(reply, folder !== null);
  const back = ref.folder;
  showToast(folder ? `挪进了「${folderName || "文件夹"}」` : "挪出了文件夹", {
    ms: UNDO_MS,
    action: {
      label: "撤销",
      onClick: () => {
        const stillOpen = navigation.getState().projectId === reply.projectId;
        void runMutation(moveChat, { id: thread, folder: back })
          .then((r) => {
            if (stillOpen) reopen(r as Moved, back !== null);
          })
          .catch((e) => showError(e, "没撤销成"));
      },
    },
  });
}

const stopsText = (reply: unknown): string => {
  const n = typeof (reply as Json | undefined)?.schedules === "number" ? ((reply as Json).schedules as number) : 0;
  return n > 0 ? `，里面 ${n} 个定时会停` : "";
};

export async function archiveChat(ref: ChatRef): Promise<void> {
  const wasOpen = isOpen(ref);
  try {
    const reply = await runMutation(archiveFolder, ref.projectId);
    if (wasOpen) nav.home();
    showToast(`归档了${stopsText(reply)}${ARCHIVE_HINT}`, {
      ms: UNDO_MS,
      action: {
        label: "撤销",
        onClick: () =>
          void runMutation(unarchiveFolder, ref.projectId)
            .then(() => openChat(ref))
            .catch((e) => showError(e, "没撤销成")),
      },
    });
  } catch (e) {
    showError(e, "没归档成");
  }
}

// Archives the chats one at a time and stops at the first failure.
export async function archiveMany(
  ids: readonly string[],
  archive: (id: string) => Promise<unknown> = (id) => runMutation(archiveFolder, id),
): Promise<{ done: string[]; error: unknown }> {
  const done: string[] = [];
  for (const id of ids) {
    try {
      await archive(id);
      done.push(id);
    } catch (error) {
      return { done, error };
    }
  }
  return { done, error: null };
}

export async function archiveSelection(ids: readonly string[]): Promise<void> {
  const openFolder = navigation.getState().projectId;
  const { done, error } = await archiveMany(ids);
  if (openFolder && done.includes(openFolder)) nav.home();
  if (error) {
    showError(error, `没归档完（${done.length} / ${ids.length}）`);
    return;
  }
  showToast(`归档了 ${done.length} 条${ARCHIVE_HINT}`, {
    ms: UNDO_MS,
    action: {
      label: "撤销",
      onClick: () =>
        void Promise.all(done.map((id) => runMutation(unarchiveFolder, id))).catch((e) => showError(e, "没撤销成")),
    },
  });
}

// A chat goes to the bin; a thread in a folder first moves out of it (which
// makes it a chat of its own), then goes.
export async function deleteChat(ref: ChatRef): Promise<void> {
  const wasOpen = isOpen(ref);
  let chat = ref.projectId;
  if (ref.folder && ref.thread) {
    try {
      const moved = (await runMutation(moveChat, { id: ref.thread, folder: null })) as Moved;
      chat = moved.projectId ?? chat;
    } catch (e) {
      showError(e);
      return;
    }
    if (wasOpen) nav.chat(ref.folder);
  }
  try {
    await runMutation(trashFolder, chat);
  } catch (e) {
    showError(e, ref.folder ? "挪出了文件夹，但没删成" : "没办成");
    return;
  }
  if (wasOpen && !ref.folder) nav.home();
  const folder = ref.folder;
  const thread = ref.thread;
  showToast("删掉了。7 天内在「文件夹」页最底下的「最近删除」里能拿回来", {
    ms: UNDO_MS,
    action: {
      label: "撤销",
      onClick: () =>
        void (async () => {
          await runMutation(unarchiveFolder, chat);
          if (folder && thread) {
            const r = (await runMutation(moveChat, { id: thread, folder })) as Moved;
            nav.chat(r.projectId ?? folder, r.chatId ?? r.id ?? thread);
          } else nav.chat(chat);
        })().catch((e) => showError(e, "没撤销成")),
    },
  });
}

async function markdownOf(ref: ChatRef): Promise<string> {
  return exportChat(ref.projectId, ref.primary && !ref.folder ? null : ref.thread);
}

export async function copyMarkdown(ref: ChatRef): Promise<void> {
  try {
    await navigator.clipboard.writeText(await markdownOf(ref));
    showToast("复制好了");
  } catch (e) {
    showError(e);
  }
}

export async function exportMarkdown(ref: ChatRef): Promise<void> {
  try {
    const text = await markdownOf(ref);
    saveBlob(new Blob([text], { type: "text/markdown" }), exportFileName(ref.title));
  } catch (e) {
    showError(e);
  }
}
