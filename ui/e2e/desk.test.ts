// The signed-in desk in the browser against devcloud: what it tells the cloud
// on its own once it is up (announcements seen, what the user is looking at,
// the computer's time zone).
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { launchChromium } from "./browser";

let browser: Browser;
let context: BrowserContext;
let page: Page;
const cloud = inject("cloudServer");

const dev = (path: string, method = "GET", body?: unknown) =>
  fetch(cloud + path, { method, body: body === undefined ? undefined : JSON.stringify(body) }).then((r) => r.json());

interface Recorded {
  method: string;
  path: string;
  body: string;
}
const requests = async (path: string, method: string) =>
  ((await dev(`/__dev/requests?path=${encodeURIComponent(path)}&method=${method}`)) as Recorded[]).map((r) => (r.body ? JSON.parse(r.body) : null));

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

describe("the desk in the browser", () => {
  it("marks announcements seen, reports the open folder's chat and sends the computer's time zone", async () => {
    const space = (await dev("/__dev/space")) as { folders: { id: string; name: string }[] };
    const folder = space.folders.find((f) => f.name === "季度报告")!;
    await page.goto(`${cloud}/?project=${folder.id}`);
    await page.bringToFront();

    await expect.poll(async () => (await requests("/api/space/view", "PUT")).length, { timeout: 10_000 }).toBeGreaterThan(0);
    expect(new Set((await requests("/api/space/view", "PUT")).map((v) => JSON.stringify(v)))).toEqual(new Set([JSON.stringify({ projectId: folder.id })]));
    expect(await requests("/api/seen", "POST")).toHaveLength(1);
    await expect.poll(() => requests("/api/space/profile", "PUT"), { timeout: 10_000 }).toEqual([{ timezone: "Europe/Paris", timezone_auto: true }]);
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
