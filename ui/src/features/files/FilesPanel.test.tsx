import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient, type Json } from "../../api";
import { fakeCloud, json } from "../../testing/cloud";
import { FilesPanel } from "./FilesPanel";
import { UPLOAD_MAX_BYTES } from "./rules";

afterEach(() => {
  cleanup();
  queryClient.clear();
  vi.unstubAllGlobals();
});

const files: Json[] = [
  { path: "a.txt", name: "a.txt", size: 3, modifiedAt: 1 },
  { path: "b.md", name: "b.md", size: 5, modifiedAt: 1 },
  { path: "c.csv", name: "c.csv", size: 7, modifiedAt: 1 },
  { path: "长.txt", name: "长.txt", size: 300 * 1024, modifiedAt: 1 },
];

function cloud(items = files) {
  return fakeCloud({ "GET /space/files": () => json({ items }) });
}

function show() {
  render(
    <QueryClientProvider client={queryClient}>
      <FilesPanel folder="p1" />
    </QueryClientProvider>,
  );
}

const row = async (name: string) => (await screen.findByText(name)).closest('[role="listitem"]') as HTMLElement;

describe("deleting with undo", () => {
  it("deletes each of three selected files and puts all three back", async () => {
    const c = cloud();
    for (const f of files.slice(0, 3))
      c.on(`DELETE /space/files/${String(f.path)}`, () => json({ undo: `u-${String(f.path)}` }));
    c.on("POST /space/files/restore", () => json({ ok: true }));
    show();
    fireEvent.click(await row("a.txt"), { ctrlKey: true });
    fireEvent.click(await row("b.md"), { ctrlKey: true });
    fireEvent.click(await row("c.csv"), { ctrlKey: true });
    const bar = screen.getByRole("toolbar", { name: "所选" });
    expect(bar.textContent).toContain("已选 3 项");
    fireEvent.click(within(bar).getByRole("button", { name: "删除所选" }));
    const ask = screen.getByRole("dialog");
    expect(ask.textContent).toContain("删除所选的 3 个文件（共 15 B）？");
    fireEvent.click(within(ask).getByRole("button", { name: "删除" }));
    expect(await screen.findByText("已删除所选的 3 项")).toBeTruthy();
    expect(c.calls.filter((x) => x.method === "DELETE").map((x) => x.query.get("undo"))).toEqual(["1", "1", "1"]);
    fireEvent.click(screen.getByRole("button", { name: "撤销" }));
    await vi.waitFor(() => expect(c.called("POST /space/files/restore")).toHaveLength(3));
    expect(c.called("POST /space/files/restore").map((x) => x.body)).toEqual([
      { undo: "u-a.txt" },
      { undo: "u-b.md" },
      { undo: "u-c.csv" },
    ]);
  });
});

describe("moving by drag", () => {
  const tree: Json[] = [
    { path: "报告", name: "报告", dir: true },
    { path: "报告/月报", name: "月报", dir: true },
    { path: "说明.txt", name: "说明.txt", size: 4 },
    { path: "图.png", name: "图.png", size: 4 },
  ];
  // A drag of `from`'s row dropped on `to`'s row.
  const drag = async (from: string, to: string) => {
    const data = new Map<string, string>();
    const transfer = {
      setData: (k: string, v: string) => data.set(k, v),
      getData: (k: string) => data.get(k) ?? "",
      get types() {
        return [...data.keys()];
      },
      files: [],
      effectAllowed: "",
    };
    fireEvent.dragStart(await row(from), { dataTransfer: transfer });
    fireEvent.drop(await row(to), { dataTransfer: transfer });
  };

  it("moves the dragged row, or the whole selection it belongs to, and never a folder into itself", async () => {
    const c = cloud(tree);
    c.on("POST /space/files/move", () => json({ ok: true }));
    show();
    await drag("报告", "月报");
    await drag("说明.txt", "报告");
    await vi.waitFor(() => expect(c.called("POST /space/files/move")).toHaveLength(1));
    fireEvent.click(await row("说明.txt"), { ctrlKey: true });
    fireEvent.click(await row("图.png"), { ctrlKey: true });
    await drag("图.png", "月报");
    await vi.waitFor(() => expect(c.called("POST /space/files/move")).toHaveLength(3));
    expect(c.called("POST /space/files/move").map((x) => x.body)).toEqual([
      { from: "说明.txt", to: "报告/说明.txt" },
      { from: "说明.txt", to: "报告/月报/说明.txt" },
      { from: "图.png", to: "报告/月报/图.png" },
    ]);
  });
});

describe("uploads", () => {
  it("refuses a file over 100 MB without a request", async () => {
    const c = cloud();
    show();
    await row("a.txt");
    const big = new File(["x"], "大.bin");
    Object.defineProperty(big, "size", { value: UPLOAD_MAX_BYTES + 1 });
    fireEvent.change(screen.getByLabelText("选文件传上来"), { target: { files: [big] } });
    expect(await screen.findByText("没传上：超过 100 MB")).toBeTruthy();
    expect(c.calls.filter((x) => x.method === "POST")).toEqual([]);
  });
});

describe("renaming", () => {
  it("refuses a name starting with a dot, and moves the file on a good one", async () => {
    const c = cloud();
    c.on("POST /space/files/move", () => json({ ok: true }));
    show();
    const rename = async (to: string) => {
      fireEvent.click(screen.getByRole("button", { name: "更多：a.txt" }));
      fireEvent.click(within(await screen.findByRole("menu")).getByRole("menuitem", { name: "改名" }));
      const field = screen.getByRole("textbox", { name: "给 a.txt 改名" });
      fireEvent.change(field, { target: { value: to } });
      fireEvent.keyDown(field, { key: "Enter" });
    };
    await row("a.txt");
    await rename(".env");
    expect(await screen.findByText("名字不能用点开头")).toBeTruthy();
    await rename("a.txt");
    await rename("甲.txt");
    await vi.waitFor(() => expect(c.called("POST /space/files/move")).toHaveLength(1));
    expect(c.called("POST /space/files/move")[0].body).toEqual({ from: "a.txt", to: "甲.txt" });
  });
});

describe("the viewer", () => {
  it("shows the first 256 KB of a long text with the note", async () => {
    const c = cloud();
    c.on(`GET /space/projects/p1/preview/${encodeURIComponent("长.txt")}`, () => ({
      text: "字".repeat(100 * 1024),
    }));
    show();
    fireEvent.click(await row("长.txt"));
    expect(await screen.findByText("太长了，这里只放前 256 KB。全文点右上角「存到电脑」。")).toBeTruthy();
    const code = document.querySelector(".files-code")!;
    expect(code.textContent).toBe("字".repeat(Math.floor((256 * 1024) / 3)));
  });

  it("frames HTML with every sandbox restriction and no referrer", async () => {
    cloud([{ path: "页.html", name: "页.html", size: 40, modifiedAt: 9 }]);
    show();
    fireEvent.click(await row("页.html"));
    const frame = document.querySelector("iframe")!;
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(frame.getAttribute("src")).toBe("/api/space/projects/p1/preview/%E9%A1%B5.html?v=9-40");
  });

  it("says so when the viewed file goes away", async () => {
    cloud();
    show();
    fireEvent.click(await row("b.md"));
    queryClient.setQueryData(
      ["files", "p1"],
      files.filter((f) => f.path !== "b.md"),
    );
    expect(await screen.findByText("「b.md」已经被删了或改名了。")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "回文件列表" }));
    expect(await row("a.txt")).toBeTruthy();
  });
});
