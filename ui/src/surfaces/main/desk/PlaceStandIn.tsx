// A place whose page has not landed yet: its name, and on 文件夹 the folder list with the archive and bin.
import { RAIL_LABELS, type Rail } from "../../../nav";
import { BinBlocks } from "../../../features/settings/BinBlocks";
import { Folders } from "./Folders";

export function PlaceStandIn({ rail }: { rail: Rail }) {
  return (
    <div className="page-frame">
      <div className="page-band drag" />
      <h1 className="f-title">{RAIL_LABELS[rail]}</h1>
      {rail === "projects" && (
        <>
          <Folders />
          <BinBlocks />
        </>
      )}
    </div>
  );
}
