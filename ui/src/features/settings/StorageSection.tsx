// The storage section: how much of the space is used, by what, and deleting
// what can be deleted from here.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { deleteFile, queryClient, request, storageQuery } from "../../api";
import { deleteFolder } from "../../api/localchat/sync";
import {
  Button,
  Dialog,
  Section,
  deleteChatFolderText,
  deleteStoredItemText,
  errorMessage,
  showError,
  showToast,
  storageSize,
} from "../../kit";
import { Panel, SettingsRow, write } from "./parts";
import { storageAction, storageHead, storageItems, storageLine, type StorageItem } from "./storage";

const AFTER_DELETE = [["storage"], ["files"], ["projects"], ["recent-threads"]];

async function clearCheckpoints(): Promise<void> {
  await request("/space/checkpoints", { method: "DELETE" });
  await Promise.all([["storage"], ["checkpoints"]].map((queryKey) => queryClient.invalidateQueries({ queryKey })));
}

async function deleteItem(item: StorageItem): Promise<void> {
  if (item.projectId) await write(deleteFolder, { id: item.projectId, confirm: item.name });
  else await write(deleteFile, { folder: null, path: item.path! });
  await Promise.all(AFTER_DELETE.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
}

function Asking({ item, onClose }: { item: StorageItem; onClose: (running: boolean) => void }) {
  const action = storageAction(item);
  const clearing = action === "checkpoints";
  const size = storageSize(item.bytes);
  const [running, setRunning] = useState(false);
  const run = async () => {
    setRunning(true);
    onClose(true);
    try {
      if (clearing) {
        await clearCheckpoints();
        showToast(`${item.name}清掉了`);
      } else {
        await deleteItem(item);
        showToast(`「${item.name}」删掉了`);
      }
    } catch (e) {
      showError(e, clearing ? "没清掉" : "没删成");
    } finally {
      onClose(false);
    }
  };
  const text = clearing
    ? `清掉${item.name}（${size}）？清了以后，之前那几轮的改动就不能再撤销了。`
    : action === "chat"
      ? deleteChatFolderText(item.name)
      : deleteStoredItemText(item.name, size);
  return (
    <Dialog
      title={clearing ? "清掉？" : "删掉？"}
      subtitle={text}
      width={400}
      onClose={() => onClose(false)}
      buttons={
        <>
          <Button onClick={() => onClose(false)}>先不删</Button>
          <Button kind="danger" disabled={running} onClick={() => void run()}>
            {clearing ? "清掉" : "删除"}
          </Button>
        </>
      }
    />
  );
}

export function StorageSection() {
  const storage = useQuery(storageQuery());
  const [asking, setAsking] = useState<StorageItem | null>(null);
  const [running, setRunning] = useState<string | null>(null);
  const data = storage.data as Record<string, unknown> | undefined;
  const used = typeof data?.used === "number" ? data.used : 0;
  const quota = typeof data?.quota === "number" ? data.quota : 0;
  const head = storageHead(used, quota);
  const items = storageItems(data?.items);
  return (
    <div id="storage" role="region" aria-label="存储">
      <Section title="存储" subtitle="对话里的文件、上传的、分享出去的、内置浏览器的资料都算在里面">
        <Panel>
          {storage.isPending && <SettingsRow title="正在读…" />}
          {storage.isError && (
            <SettingsRow title="存储没读出来" subtitle={errorMessage(storage.error)} tone="var(--danger)">
              <Button kind="secondary" small onClick={() => void storage.refetch()}>
                再试一次
              </Button>
            </SettingsRow>
          )}
          {data && (
            <div className="settings-row storage-head">
              <div className="row-title">
                <div className="f-row">{head.text}</div>
                {head.warning && <div className="f-caption settings-danger">{head.warning}</div>}
                {quota > 0 && (
                  <div
                    className={head.warning ? "storage-bar full" : "storage-bar"}
                    role="progressbar"
                    aria-label="存储用了多少"
                    aria-valuemin={0}
                    aria-valuemax={100}
                    aria-valuenow={Math.round(head.share * 100)}
                  >
                    <span style={{ width: `${head.share * 100}%` }} />
                  </div>
                )}
              </div>
            </div>
          )}
          {items.map((item) => {
            const action = storageAction(item);
            return (
              <SettingsRow key={item.key} title={item.name} subtitle={storageLine(item)}>
                {action && (
                  <Button
                    kind="link"
                    small
                    disabled={running !== null}
                    aria-label={`${action === "checkpoints" ? "清掉" : "删掉"}：${item.name}`}
                    onClick={() => setAsking(item)}
                  >
                    {action === "checkpoints" ? (running === item.key ? "正在清…" : "清掉") : "删掉"}
                  </Button>
                )}
              </SettingsRow>
            );
          })}
        </Panel>
      </Section>
      {asking && (
        <Asking
          item={asking}
          onClose={(busy) => {
            setRunning(busy ? asking.key : null);
            setAsking(null);
          }}
        />
      )}
    </div>
  );
}
