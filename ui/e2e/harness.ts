// What the browser tests against devcloud share: its control API, and one
// Chromium per file with a fresh context and page for each test, devcloud
// reset before it and no page error allowed after it.
import { afterAll, beforeAll, beforeEach, expect } from "vitest";
import type { Browser, BrowserContext, ConsoleMessage, Page } from "playwright-core";
import { launchChromium } from "./browser";
import { fakeProgram, type ShimOptions } from "./shim";

// A call of devcloud's control API (or any of its routes) that must answer 200.
export function devControl(cloud: string) {
  return async function dev<T = Record<string, unknown>>(path: string, method = "GET", body?: unknown): Promise<T> {
    const res = await fetch(cloud + path, { method, body: body === undefined ? undefined : JSON.stringify(body) });
    expect(res.status, `${method} ${path}`).toBe(200);
    return (await res.json()) as T;
  };
}

export interface TestPage {
  browser: Browser;
  context: BrowserContext;
  page: Page;
  // The page errors of this test so far (checked to be none after it).
  errors: string[];
}

export interface TestPageOptions {
  viewport?: { width: number; height: number };
  // What the stand-in for the program answers; null: none is loaded (the test loads its own).
  shim?: ShimOptions | null;
  // A console message that counts as a page error: its text, else null.
  consoleError?: (m: ConsoleMessage) => string | null;
}

// Registers the file's hooks; `use` gets each test's browser, context and page.
export function pagePerTest(cloud: string, use: (t: TestPage) => void, options: TestPageOptions = {}): void {
  const dev = devControl(cloud);
  let browser: Browser | undefined;
  let context: BrowserContext | undefined;
  beforeAll(async () => {
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
  });
  beforeEach(async () => {
    await dev("/__dev/reset", "POST");
    await context?.close();
    context = await browser!.newContext({
      viewport: options.viewport ?? { width: 1200, height: 800 },
      locale: "zh-CN",
    });
    const page = await context.newPage();
    page.setDefaultTimeout(8000);
    const errors: string[] = [];
    page.on("pageerror", (e) => errors.push(e.message));
    const consoleError = options.consoleError;
    if (consoleError)
      page.on("console", (m) => {
        const e = consoleError(m);
        if (e !== null) errors.push(e);
      });
    if (options.shim !== null) await page.addInitScript(fakeProgram, options.shim ?? {});
    use({ browser: browser!, context, page, errors });
    return () => expect(errors).toEqual([]);
  });
}
