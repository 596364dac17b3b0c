// The new-folder dialog and archiving a folder.
import { useState } from "react";
import { archiveFolder, createFolder, unarchiveFolder, type Folder } from "../../api";
import { Button, Dialog, FormItem, Switch, TextField, errorMessage, showError, showToast } from "../../kit";
import { useThisDevice } from "../../api/localchat/sync";
import { nav, navigation } from "../../nav";
import { runMutation } from "../../api";

export const LOCAL_ONLY_NOTE =
  "对话记录、文件和代码改动只留在这台电脑上，云端不存（每一轮要发上去跑，跑完就删）；记忆照旧存云端，各设备共用；别的设备上只看得到标题和一句现状。";
export const NOT_CONNECTED = "这台电脑还没连上过 Tovix：连上一次（设置 → 设备里看得到它）";

export function NewFolderDialog({
  onDone,
  onClose,
  noStorage,
}: {
  onDone: (id: string) => void;
  onClose: () => void;
  // Opened from the move picker: no storage switch.
  noStorage?: boolean;
}) {
  const [name, setName] = useState("");
  const [brief, setBrief] = useState("");
  const [local, setLocal] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const device = useThisDevice();
  const save = async () => {
    if (!name.trim() || saving) return;
    setSaving(true);
    setError("");
    try {
      const fields = { name: name.trim(), brief: brief.trim(), ...(local && device ? { localDevice: device } : {}) };
      const reply = await runMutation(createFolder, fields);
      onDone(reply.id);
    } catch (e) {
      setError(errorMessage(e));
      setSaving(false);
    }
  };
  return (
    <Dialog
      title="新建文件夹"
      subtitle="同一件事的对话、记忆、代码放在这里。"
      onClose={onClose}
      buttons={
        <>
          <Button onClick={onClose}>取消</Button>
          <Button kind="primary" disabled={!name.trim() || saving} onClick={() => void save()}>
            {saving ? "正在建…" : "建好"}
          </Button>
        </>
      }
    >
      <FormItem label="名字">
        {(id) => <TextField id={id} value={name} onChange={setName} placeholder="比如：官网改版" autoFocus />}
      </FormItem>
      <FormItem label="目标" note="可以不写，之后在文件夹设置里也能改。">
        {(id) => (
          <TextField
            id={id}
            value={brief}
            onChange={setBrief}
            placeholder="做成什么样、什么时候要"
            lines={Math.min(4, Math.max(1, brief.split("\n").length))}
            onSubmit={() => void save()}
          />
        )}
      </FormItem>
      {!noStorage && (
        <div className="folder-local">
          <label className="switch-row">
            <span>只存在这台电脑上</span>
            <Switch on={local} onChange={setLocal} disabled={!device} label="只存在这台电脑上" />
          </label>
          {!device && <p className="f-caption c-subtle">{NOT_CONNECTED}就能勾</p>}
          <p className="f-caption c-subtle">{LOCAL_ONLY_NOTE}</p>
        </div>
      )}
      {error && (
        <p className="c-danger" role="alert">
          {error}
        </p>
      )}
    </Dialog>
  );
}

export async function archiveFolderWithUndo(folder: Pick<Folder, "id" | "name">): Promise<void> {
  const wasOpen = navigation.getState().projectId === folder.id;
  try {
    const reply = (await runMutation(archiveFolder, folder.id)) as { schedules?: number } | undefined;
    if (wasOpen) nav.home();
    const n = typeof reply?.schedules === "number" ? reply.schedules : 0;
    showToast(
      `「${folder.name}」归档了${n > 0 ? `，里面 ${n} 个定时会停` : ""}。在「文件夹」页最底下的「已归档」里能找回`,
      {
        ms: 6000,
        action: {
          label: "撤销",
          onClick: () => void runMutation(unarchiveFolder, folder.id).catch((e) => showError(e, "没撤销成")),
        },
      },
    );
  } catch (e) {
    showError(e, "没归档成");
  }
}
