// Files dropped on the chat page reach the composer as the page event "attach".
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import type { DragEvent } from "react";
import { on } from "../../lib/events";
import { useDrops } from "./useDrops";

afterEach(cleanup);

const a = new File(["a"], "a.txt");
const dir = new File([""], "资料");
// A drag event carrying `items` (a file and whether it is a folder) or only `files`.
function drag(types: string[], items: [File, boolean][] = [], files: File[] = []) {
  return {
    preventDefault: vi.fn(),
    dataTransfer: {
      types,
      dropEffect: "none",
      items: items.map(([f, isDirectory]) => ({ getAsFile: () => f, webkitGetAsEntry: () => ({ isDirectory }) })),
      files,
    },
  } as unknown as DragEvent & { preventDefault: ReturnType<typeof vi.fn> };
}

function attached() {
  const got: { files: readonly File[]; folders?: readonly File[] }[] = [];
  const off = on("attach", (d) => got.push(d));
  return { got, off };
}

describe("dropping files on the chat", () => {
  it("marks a drag of files, and hands the files with the folders among them to the composer", () => {
    const { got, off } = attached();
    const { result } = renderHook(() => useDrops(true));
    const over = drag(["Files"]);
    act(() => result.current.onDragOver(over));
    expect(over.preventDefault).toHaveBeenCalled();
    expect(result.current.dropping).toBe(true);
    act(() =>
      result.current.onDrop(
        drag(
          ["Files"],
          [
            [a, false],
            [dir, true],
          ],
        ),
      ),
    );
    act(() => result.current.onDrop(drag(["Files"], [], [a])));
    off();
    expect(result.current.dropping).toBe(false);
    expect(got).toEqual([
      { files: [a, dir], folders: [dir] },
      { files: [a], folders: [] },
    ]);
  });

  it("ignores a drag of text, and anything where drops are not allowed", () => {
    const { got, off } = attached();
    const open = renderHook(() => useDrops(true));
    act(() => open.result.current.onDragOver(drag(["text/plain"])));
    expect(open.result.current.dropping).toBe(false);
    const shut = renderHook(() => useDrops(false));
    const over = drag(["Files"]);
    act(() => shut.result.current.onDragOver(over));
    const dropped = drag(["Files"], [[a, false]]);
    act(() => shut.result.current.onDrop(dropped));
    off();
    expect(shut.result.current.dropping).toBe(false);
    expect(over.preventDefault).not.toHaveBeenCalled();
    expect(dropped.preventDefault).not.toHaveBeenCalled();
    expect(got).toEqual([]);
  });
});
