// Approval cards in the chat and the right panel's web page, in Chromium
// against devcloud with the stand-in for the program's side of the bridge.
import { describe, expect, it } from "vitest";
import { inject } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath } from "./browser";
import { type ProgramWindow } from "./shim";
import { devControl, pagePerTest } from "./harness";

let page: Page;
const cloud = inject("needsCloud");

const dev = devControl(cloud);

interface Recorded {
  path: string;
  body: string;
}
const decided = async () =>
  (await dev<Recorded[]>("/__dev/requests?method=POST"))
    .filter((r) => r.path.startsWith("/api/space/needs/"))
    .map((r) => [r.path.slice("/api/space/needs/".length), JSON.parse(r.body || "{}").note] as const);

pagePerTest(cloud, (t) => {
  ({ page } = t);
});

async function desk(): Promise<string> {
  return (await dev<{ deskProjectId: string }>("/__dev/space")).deskProjectId;
}

const card = (name: string) => page.getByRole("region", { name: "等你批准" }).filter({ hasText: name });

describe("approval cards", () => {
  it("approve by keyboard, reject with a reason, take a send back, let another run", async () => {
    const projectId = await desk();
    await dev("/__dev/space", "POST", {
      needs: [
        { id: "w1", type: "approval", kind: "tool", title: "跑一下测试", scope: ["npm_test"], projectId },
        { id: "w2", type: "approval", kind: "tool", title: "清理缓存", summary: "rm -rf .cache", projectId },
        {
          id: "w3",
          type: "approval",
          kind: "send",
          projectId,
          draft: { to: "王总", subject: "周报", body: "王总好，\n这周做完了三件事。\n下周接着做。" },
        },
        { id: "w4", type: "approval", kind: "spend", title: "买高铁票", amountCents: 55350, projectId },
      ],
    });
    for (const appearance of ["light", "dark"] as const) {
      await page.goto(`${cloud}/?project=${projectId}${appearance === "dark" ? "&appearance=dark" : ""}`);
      await card("跑一下测试").waitFor();
      await expect.poll(() => page.getByRole("region", { name: "等你批准" }).count()).toBe(4);
      await card("周报").scrollIntoViewIfNeeded();
      await page.screenshot({ path: artefactPath(`needs-cards-${appearance}.png`) });
    }

    // Each card has a heading, and Tab reaches every control in it.
    const first = card("跑一下测试");
    expect(await first.getByRole("heading").textContent()).toBe("要用工具");
    const controls = await first.locator("button, input").count();
    await first.getByRole("button", { name: "批准" }).focus();
    const reached = new Set<string>();
    for (let i = 0; i < controls; i++) {
      reached.add(await page.evaluate(() => document.activeElement?.textContent ?? ""));
      await page.keyboard.press("Tab");
    }
    expect([...reached]).toEqual(["批准", "拒绝", "以后怎么问…"]);

    await first.getByRole("button", { name: "拒绝" }).focus();
    await page.keyboard.press("Control+Enter");
    await expect.poll(decided).toEqual([["w1/approve", ""]]);
    await first.waitFor({ state: "detached" });

    const second = card("清理缓存");
    await second.getByRole("button", { name: "拒绝" }).click();
    await page.keyboard.type("先别删");
    await page.keyboard.press("Enter");
    await expect.poll(decided).toEqual([
      ["w1/approve", ""],
      ["w2/reject", "先别删"],
    ]);

    const send = card("周报");
    await send.getByRole("button", { name: "批准并发送" }).click();
    await send.getByText("已批准，5 秒后发出").waitFor();
    const takeBack = send.getByRole("button", { name: "撤回批准：周报" });
    expect(await takeBack.evaluate((el) => el === document.activeElement)).toBe(true);
    await takeBack.click();
    await send.getByRole("button", { name: "批准并发送" }).waitFor();

    const spend = card("买高铁票");
    expect(await spend.textContent()).toContain("涉及金额 ¥553.50");
    await spend.getByRole("button", { name: "批准" }).click();
    await spend.getByText("已批准，5 秒后发出").waitFor();
    await page.waitForTimeout(5600);
    await expect.poll(decided).toEqual([
      ["w1/approve", ""],
      ["w2/reject", "先别删"],
      ["w4/approve", ""],
    ]);
    await send.getByRole("button", { name: "批准并发送" }).waitFor();
  });
});

describe("the web page of the right panel", () => {
  it("opens typed addresses and the assistant's pages in the program's view, and shows what it reports", async () => {
    const projectId = await desk();
    await page.goto(`${cloud}/?project=${projectId}&panel=web`);
    const panel = page.getByRole("region", { name: "网页" });
    await panel.getByText("输个网址，或者在对话里点 Tovix 给的链接。").waitFor();
    const opened = () =>
      page.evaluate(() =>
        (window as unknown as ProgramWindow).__commands
          .filter(([c]) => c === "web_open")
          .map(([, a]) => (a as { url: string }).url),
      );
    const field = panel.getByRole("textbox", { name: "网址" });
    await field.fill("example.org");
    await field.press("Enter");
    await expect.poll(opened).toEqual(["https://example.org"]);

    const emit = (event: string, payload: unknown) =>
      page.evaluate(([e, p]) => (window as unknown as ProgramWindow).__emit(e as string, p), [event, payload] as const);
    await emit("web-state", { url: "https://example.org/", loading: false, refused: null, target: null });
    await panel.getByText("example.org", { exact: true }).waitFor();
    expect(await panel.getByRole("button", { name: "刷新" }).isEnabled()).toBe(true);
    await emit("web-state", { url: "https://example.org/", loading: false, refused: "不能打开本机地址", target: null });
    expect(await panel.getByRole("alert").textContent()).toBe("不能打开本机地址");
    expect(await field.inputValue()).toBe("https://example.org/");

    await emit("open-page", "https://example.com/news");
    await expect.poll(opened).toEqual(["https://example.org", "https://example.com/news"]);
    await page.screenshot({ path: artefactPath("web-panel-light.png") });
  });
});
