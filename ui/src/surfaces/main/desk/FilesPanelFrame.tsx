// The right panel's "文件" page in its frame, counting the folder's own files.
import { useQuery } from "@tanstack/react-query";
import { filesQuery } from "../../../api";
import { FilesPanel } from "../../../features/files/FilesPanel";
import { PanelFrame } from "./PanelFrame";

export function FilesPanelFrame({ folder, onClose }: { folder: string | null; onClose: () => void }) {
  const items = (useQuery(filesQuery(folder)).data ?? []) as { own?: boolean; dir?: boolean }[];
  return (
    <PanelFrame name="文件" subtitle={`${items.filter((i) => !i.own && !i.dir).length} 个`} onClose={onClose}>
      <FilesPanel folder={folder} />
    </PanelFrame>
  );
}
