// The fold-out blocks "已归档" and "最近删除": look back and take items back,
// or delete them for good from the bin.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { archivedFoldersQuery, deletedFoldersQuery, queryClient, unarchiveFolder, type Folder } from "../../api";
import { Button, Dialog, Icon, SkeletonRows, errorMessage, showToast } from "../../kit";
import { deleteFolder } from "../../api/localchat/sync";
import { Panel, SettingsRow, write } from "./parts";
import { binCaption, takenBackText } from "./bin";

const EMPTY = { archived: "没有归档的", deleted: "没有删掉的。删掉的对话在这里放 7 天，这之前都能拿回来。" };

function Block({ which }: { which: "archived" | "deleted" }) {
  const bin = which === "deleted";
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [purging, setPurging] = useState<Folder | null>(null);
  const list = useQuery({ ...(bin ? deletedFoldersQuery() : archivedFoldersQuery()), enabled: open });
  const items = list.data ?? [];
  const takeBack = async (f: Folder) => {
    setBusy(true);
    try {
      const reply = await write(unarchiveFolder, f.id);
      showToast(takenBackText(f.name, reply));
      await queryClient.invalidateQueries({ queryKey: ["projects"] });
    } catch (e) {
      showToast(`没拿回来：${errorMessage(e)}`);
    } finally {
      setBusy(false);
    }
  };
  const purge = async (f: Folder) => {
    setPurging(null);
    try {
      await write(deleteFolder, { id: f.id, confirm: f.name });
      showToast(`「${f.name}」彻底删掉了`);
      for (const queryKey of [["projects"], ["recent-threads"]]) void queryClient.invalidateQueries({ queryKey });
    } catch (e) {
      showToast(`没删成：${errorMessage(e)}`);
    }
  };
  return (
    <section className="bin-block">
      <button type="button" className="bin-head press ring" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name="chevron.right" size={14} className={open ? "bin-chevron open" : "bin-chevron"} />
        <span className="f-body">{bin ? "最近删除" : "已归档"}</span>
        {open && items.length > 0 && <span className="c-subtle f-caption">{items.length}</span>}
      </button>
      {open && (
        <Panel>
          {list.isPending && <SkeletonRows count={2} />}
          {list.isError && (
            <SettingsRow title="没读出来" subtitle={errorMessage(list.error)}>
              <Button kind="secondary" small onClick={() => void list.refetch()}>
                再试一次
              </Button>
            </SettingsRow>
          )}
          {list.data && items.length === 0 && <SettingsRow title={EMPTY[which]} />}
          {items.map((f) => (
            <SettingsRow key={f.id} title={f.name} subtitle={binCaption(f, bin)}>
              <Button
                kind="link"
                small
                disabled={busy}
                aria-label={`拿回来「${f.name}」`}
                onClick={() => void takeBack(f)}
              >
                拿回来
              </Button>
              {bin && (
                <Button kind="link" small aria-label={`彻底删除「${f.name}」`} onClick={() => setPurging(f)}>
                  彻底删除
                </Button>
              )}
            </SettingsRow>
          ))}
        </Panel>
      )}
      {purging && (
        <Dialog
          title={`彻底删除「${purging.name}」？`}
          subtitle="记录和文件一起删掉，找不回。"
          width={400}
          onClose={() => setPurging(null)}
          buttons={
            <>
              <Button onClick={() => setPurging(null)}>取消</Button>
              <Button kind="danger" onClick={() => void purge(purging)}>
                彻底删除
              </Button>
            </>
          }
        />
      )}
    </section>
  );
}

export function BinBlocks() {
  return (
    <div className="bin-blocks">
      <Block which="archived" />
      <Block which="deleted" />
    </div>
  );
}
