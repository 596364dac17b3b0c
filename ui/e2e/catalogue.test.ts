// The page in browser mode against devcloud: the folder list is read through
// the catalogue from the page's own origin, the cloud's failures show as the
// request function's texts, and the signed-in desk tells the cloud on its own
// what it should know (announcements seen, the chat in view, the time zone).
// The tests share one devcloud, so they stay in this file and run in turn.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "./browser";

let browser: Browser;
let context: BrowserContext;
let page: Page;
const cloud = inject("cloudServer");

const dev = (path: string, method = "GET", body?: unknown) =>
  fetch(cloud + path, { method, body: body === undefined ? undefined : JSON.stringify(body) }).then((r) => r.json());

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  await dev("/__dev/reset", "POST");
  await context?.close();
  context = await browser.newContext({ locale: "zh-CN", timezoneId: "Europe/Paris" });
  page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  return () => expect(errors).toEqual([]);
});

const folders = () => page.locator("#folders");
interface Recorded {
  method: string;
  path: string;
  body: string;
}
const requests = async (path: string, method: string) =>
  ((await dev(`/__dev/requests?path=${encodeURIComponent(path)}&method=${method}`)) as Recorded[]).map((r) =>
    r.body ? JSON.parse(r.body) : null,
  );

describe("catalogue in the browser", () => {
  it("shows the folders read from devcloud", async () => {
    await page.goto(`${cloud}/?rail=projects`);
    await page.locator("#folders li").first().waitFor();
    expect(await page.locator("#folders li").allTextContents()).toEqual(["季度报告", "周末去杭州"]);

    const reads = (await dev("/__dev/requests?path=/api/space/projects&method=GET")) as {
      headers: Record<string, string>;
    }[];
    expect(reads.length).toBeGreaterThan(0);
    expect(reads[0].headers["x-tovix-client"]).toBe(`linux/${__TOVIX_VERSION__}+dev`);

    // A folder made elsewhere shows once the window regains focus (the list is older than 2 s by then).
    await page.evaluate(() =>
      fetch("/api/space/projects", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ name: "新文件夹", kind: "project" }),
      }),
    );
    await page.waitForTimeout(2100);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    // The sidebar lists it too; this is the folders page's list.
    await page.locator("#folders").getByText("新文件夹").waitFor();
  });

  it.each([
    [{ status: 503, text: "Service Unavailable" }, "网络断了，好了会自己接上"],
    [{ status: 502, body: { detail: "服务器太久没回" } }, "服务器太久没回，过会儿再试"],
    [{ status: 500, body: { detail: "Internal Server Error" } }, "服务器出了点问题，过一会儿再试"],
    [{ reset: true }, "网络断了，好了会自己接上"],
  ])("shows the text for %j", async (reply, text) => {
    await dev("/__dev/reply", "POST", { method: "GET", path: "/api/space/projects", ...reply });
    await page.goto(`${cloud}/?rail=projects`);
    await expect.poll(() => folders().getAttribute("data-state"), { timeout: 10_000 }).toBe("error");
    expect(await folders().getByRole("alert").textContent()).toBe(text);
  });
});

describe("the desk in the browser", () => {
  it("marks announcements seen, reports the open folder's chat and sends the computer's time zone", async () => {
    const space = (await dev("/__dev/space")) as { folders: { id: string; name: string }[] };
    const folder = space.folders.find((f) => f.name === "季度报告")!;
    await page.goto(`${cloud}/?project=${folder.id}`);
    await page.bringToFront();

    await expect
      .poll(async () => (await requests("/api/space/view", "PUT")).length, { timeout: 10_000 })
      .toBeGreaterThan(0);
    expect(new Set((await requests("/api/space/view", "PUT")).map((v) => JSON.stringify(v)))).toEqual(
      new Set([JSON.stringify({ projectId: folder.id })]),
    );
    expect(await requests("/api/seen", "POST")).toHaveLength(1);
    await expect
      .poll(() => requests("/api/space/profile", "PUT"), { timeout: 10_000 })
      .toEqual([{ timezone: "Europe/Paris", timezone_auto: true }]);
    const profile = await page.evaluate(() => fetch("/api/space/profile").then((r) => r.json()));
    expect(profile).toMatchObject({ timezone: "Europe/Paris", timezoneManual: false });

    // A focus reports again; on a rail page nothing is reported.
    const before = (await requests("/api/space/view", "PUT")).length;
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await expect.poll(async () => (await requests("/api/space/view", "PUT")).length).toBe(before + 1);
    await page.keyboard.press("Control+,");
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.waitForTimeout(300);
    expect(await requests("/api/space/view", "PUT")).toHaveLength(before + 1);
  });
});
