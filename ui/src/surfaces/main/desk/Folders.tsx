// The folder list, read from the cloud through the catalogue; stands in for the folders page.
import { useQuery } from "@tanstack/react-query";
import { foldersQuery } from "../../../api";
import { RAIL_LABELS } from "../../../nav";

export function Folders() {
  const folders = useQuery(foldersQuery());
  return (
    <section id="folders" aria-label={RAIL_LABELS.projects} data-state={folders.status}>
      {folders.isPending && <p role="status">正在读…</p>}
      {folders.isError && !folders.data && <p role="alert">{folders.error.message}</p>}
      {folders.data && (
        <ul>
          {folders.data.map((f) => (
            <li key={f.id} data-kind={f.kind}>
              {f.name}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
