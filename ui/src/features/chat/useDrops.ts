// Files dragged onto the chat page: the drop mark while they hover, and on the
// drop the files (those dropped as folders named apart) for the composer,
// through the page event "attach".
import { useState, type DragEvent } from "react";
import { emit } from "../../lib/events";

export function useDrops(allowed: boolean) {
  const [dropping, setDropping] = useState(false);
  const onDragOver = (e: DragEvent) => {
    if (!allowed || !e.dataTransfer.types.includes("Files")) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "copy";
    setDropping(true);
  };
  const onDragLeave = (e: DragEvent) => {
    if (e.currentTarget === e.target) setDropping(false);
  };
  const onDrop = (e: DragEvent) => {
    setDropping(false);
    if (!allowed) return;
    e.preventDefault();
    const files: File[] = [];
    const folders: File[] = [];
    for (const item of Array.from(e.dataTransfer.items)) {
      const f = item.getAsFile();
      if (!f) continue;
      files.push(f);
      if (item.webkitGetAsEntry?.()?.isDirectory) folders.push(f);
    }
    if (files.length === 0) files.push(...Array.from(e.dataTransfer.files));
    emit("attach", { files, folders });
  };
  return { dropping, onDragOver, onDragLeave, onDrop };
}
