// The files panel of a chat in Chromium against devcloud: upload, rename,
// move, delete and undo, and an HTML preview whose scripts never run.
import { describe, expect, it } from "vitest";
import { inject } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath } from "./browser";
import { devControl, pagePerTest } from "./harness";

let page: Page;
const cloud = inject("filesCloud");

const dev = devControl(cloud);

const stored = async () =>
  (await dev<{ files: { path: string }[] }>("/__dev/space")).files
    .map((f) => f.path)
    .filter((p) => !p.startsWith("inbox/"));

pagePerTest(cloud, (t) => {
  ({ page } = t);
});

async function openPanel(): Promise<string> {
  const { deskProjectId } = await dev<{ deskProjectId: string }>("/__dev/space");
  await page.goto(`${cloud}/?project=${deskProjectId}&panel=files`);
  await page.getByRole("list", { name: "文件" }).waitFor();
  return deskProjectId;
}

const row = (name: string) => page.getByRole("listitem").filter({ hasText: name });

async function upload(name: string, text: string, mimeType = "text/plain") {
  await page.getByLabel("选文件传上来").setInputFiles({ name, mimeType, buffer: Buffer.from(text) });
  await page.getByText(`传上来了：${name}`).waitFor();
  await row(name).waitFor();
}

async function rowMenu(name: string, item: string) {
  await page.getByRole("button", { name: `更多：${name}` }).click();
  await page.getByRole("menu").getByRole("menuitem", { name: item }).click();
}

describe("files panel", () => {
  it("uploads, renames, moves, deletes and undoes", async () => {
    await openPanel();
    await upload("笔记.txt", "第一行\n第二行");

    await page.getByRole("button", { name: "新建文件夹" }).click();
    await page.getByRole("dialog").getByLabel("文件夹名字").fill("资料");
    await page.getByRole("dialog").getByRole("button", { name: "建" }).click();
    await row("资料").waitFor();

    await rowMenu("笔记.txt", "改名");
    const field = page.getByRole("textbox", { name: "给 笔记.txt 改名" });
    await field.fill(".env");
    await field.press("Enter");
    await page.getByText("名字不能用点开头").waitFor();
    await rowMenu("笔记.txt", "改名");
    await field.fill("会议.txt");
    await field.press("Enter");
    await row("会议.txt").waitFor();

    await rowMenu("会议.txt", "移到…");
    await page.getByRole("menu").getByRole("menuitem", { name: "资料" }).click();
    await expect.poll(stored).toContain("资料/会议.txt");
    await page.screenshot({ path: artefactPath("files.png") });

    await rowMenu("资料", "删除");
    const ask = page.getByRole("dialog");
    await ask.getByText(/^删除文件夹「资料」和里面的 1 个文件/).waitFor();
    await ask.getByRole("button", { name: "删除" }).click();
    await page.getByText("已删除「资料」").waitFor();
    await expect.poll(stored).not.toContain("资料/会议.txt");
    await page.getByRole("button", { name: "撤销" }).click();
    await expect.poll(stored).toContain("资料/会议.txt");
    await row("资料").waitFor();
  });

  it("shows an HTML file in a sandbox: its script neither sets a global nor reaches /api", async () => {
    await openPanel();
    const html =
      "<p>排版预览</p><script>window.top.__ran = 1; window.parent.__ran = 1;" +
      "fetch('/api/space/todo?from=preview').then(() => { window.top.__fetched = 1; });</script>";
    await upload("页.html", html, "text/html");
    await row("页.html").click();
    await page.getByText("这里只看排版：页面里的脚本不运行").waitFor();
    // The frame loaded the preview (its text is on the screenshot; no script runs in it, not even the driver's).
    await expect.poll(() => page.frames().some((f) => f.url().includes("/preview/"))).toBe(true);
    await page.waitForTimeout(500);
    await page.screenshot({ path: artefactPath("files-preview.png") });
    expect(await page.evaluate(() => (window as unknown as Record<string, unknown>).__ran)).toBeUndefined();
    expect(await page.evaluate(() => (window as unknown as Record<string, unknown>).__fetched)).toBeUndefined();
    const fetched = await dev<{ path: string }[]>("/__dev/requests?method=GET");
    expect(fetched.filter((r) => r.path.includes("from=preview"))).toEqual([]);
    await page.keyboard.press("Escape");
    await row("页.html").waitFor();
  });
});
