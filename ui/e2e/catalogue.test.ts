// The page in browser mode against devcloud: the folder list is read through
// the catalogue from the page's own origin, and the cloud's failures show as
// the request function's texts.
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
  context = await browser.newContext({ locale: "zh-CN" });
  page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  return () => expect(errors).toEqual([]);
});

const folders = () => page.locator("#folders");

describe("catalogue in the browser", () => {
  it("shows the folders read from devcloud", async () => {
    await page.goto(`${cloud}/?rail=projects`);
    await page.locator("#folders li").first().waitFor();
    expect(await page.locator("#folders li").allTextContents()).toEqual(["季度报告", "周末去杭州"]);

    const reads = (await dev("/__dev/requests?path=/api/space/projects&method=GET")) as { headers: Record<string, string> }[];
    expect(reads.length).toBeGreaterThan(0);
    expect(reads[0].headers["x-tovix-client"]).toBe("linux/1.0.9+dev");

    // A folder made elsewhere shows once the window regains focus (the list is older than 2 s by then).
    await page.evaluate(() => fetch("/api/space/projects", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ name: "新文件夹", kind: "project" }) }));
    await page.waitForTimeout(2100);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.getByText("新文件夹").waitFor();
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
