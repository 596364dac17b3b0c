// The kit's gallery in Chromium: every primitive renders in light and dark
// (screenshots kept as artefacts), and a dialog and a menu work by keyboard alone.
import { afterAll, beforeAll, beforeEach, describe, expect, inject, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { artefactPath, launchChromium } from "./browser";

let browser: Browser;
let context: BrowserContext;
let page: Page;

async function openGallery(appearance: "light" | "dark"): Promise<void> {
  await page.goto(`${inject("devServer")}/?appearance=${appearance}#dev-kit`);
  await page.getByRole("heading", { name: "界面零件" }).waitFor();
}

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});
beforeEach(async () => {
  await context?.close();
  context = await browser.newContext({ viewport: { width: 1100, height: 800 }, locale: "zh-CN" });
  page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  // Failed loads are judged by their responses below (the browser asks for a favicon there is none of).
  page.on(
    "console",
    (m) => m.type() === "error" && !m.text().startsWith("Failed to load resource") && errors.push(m.text()),
  );
  page.on(
    "response",
    (r) => r.status() >= 400 && !r.url().endsWith("/favicon.ico") && errors.push(`${r.status()} ${r.url()}`),
  );
  return () => expect(errors).toEqual([]);
});

const focusedName = () =>
  page.evaluate(
    () =>
      document.activeElement?.getAttribute("aria-label") ||
      document.activeElement?.textContent?.trim() ||
      document.activeElement?.tagName,
  );

describe("gallery", () => {
  for (const appearance of ["light", "dark"] as const) {
    it(`renders every primitive in ${appearance}`, async () => {
      await openGallery(appearance);
      const root = await page.evaluate(() => ({
        appearance: document.documentElement.getAttribute("appearance"),
        ground: getComputedStyle(document.querySelector(".gallery")!).backgroundColor,
        ink: getComputedStyle(document.querySelector(".gallery")!).color,
      }));
      expect(root.appearance).toBe(appearance);
      expect(root.ground).toBe(appearance === "dark" ? "rgb(11, 11, 11)" : "rgb(249, 249, 247)");
      expect(root.ink).toBe(appearance === "dark" ? "rgb(245, 245, 245)" : "rgb(21, 21, 21)");

      // Icons: the 92 names and one unknown, each drawn.
      const icons = page.locator(".gallery-icons svg");
      expect(await icons.count()).toBe(93);
      expect(await icons.evaluateAll((all) => all.filter((s) => s.getBoundingClientRect().width === 18).length)).toBe(
        93,
      );

      for (const [role, name] of [
        ["button", "主要"],
        ["button", "新建"],
        ["button", "侧栏"],
        ["img", "在干活"],
        ["status", "正在读"],
        ["tablist", "外观"],
        ["tab", "深色"],
        ["switch", "开关"],
        ["switch", "朗读回复"],
        ["img", "Tovix"],
        ["button", "再试一次"],
        ["button", "最小化"],
        ["button", "最大化"],
        ["button", "关闭"],
        ["textbox", "名字"],
        ["radiogroup", "强调色"],
      ] as const) {
        expect(await page.getByRole(role, { name, exact: true }).first().isVisible(), `${role} ${name}`).toBe(true);
      }
      expect(
        await page
          .getByRole("tab", { name: appearance === "dark" ? "深色" : "跟随系统" })
          .getAttribute("aria-selected"),
      ).toBe(appearance === "dark" ? "false" : "true");
      // The segmented thumb sits under the selected tab.
      const [thumb, selected] = await page.evaluate(() => {
        const list = document.querySelector('[role="tablist"][aria-label="范围"]')!;
        const t = list.querySelector(".segmented-thumb")!.getBoundingClientRect();
        const s = list.querySelector('[aria-selected="true"]')!.getBoundingClientRect();
        return [
          [Math.round(t.left), Math.round(t.width)],
          [Math.round(s.left), Math.round(s.width)],
        ];
      });
      expect(thumb).toEqual(selected);

      const height = await page.evaluate(
        () =>
          document.querySelector(".page-inner")!.scrollHeight + document.querySelector(".gallery-band")!.clientHeight,
      );
      await page.setViewportSize({ width: 1100, height });
      await page.screenshot({ path: artefactPath(`gallery-${appearance}.png`), animations: "disabled" });
    });
  }

  it("accent, density and text size restyle the page at once and persist", async () => {
    await openGallery("light");
    await page.getByRole("radio", { name: "" }).nth(2).click();
    await page.getByRole("tab", { name: "宽松" }).click();
    await page.getByRole("tab", { name: "特大" }).click();
    const look = await page.evaluate(() => ({
      accent: document.documentElement.getAttribute("accent"),
      density: document.documentElement.getAttribute("density"),
      control: getComputedStyle(document.documentElement).getPropertyValue("--control").trim(),
      zoom: getComputedStyle(document.documentElement).getPropertyValue("--text-zoom").trim(),
      primary: getComputedStyle(document.querySelector(".btn.primary")!).backgroundColor,
      stored: [
        localStorage.getItem("tovix.accent"),
        localStorage.getItem("tovix.density"),
        localStorage.getItem("tovix.textSize"),
      ],
    }));
    expect(look).toEqual({
      accent: "blue",
      density: "comfortable",
      control: "32px",
      zoom: "1.3",
      primary: "rgb(63, 123, 217)",
      stored: ["blue", "comfortable", "xlarge"],
    });
  });
});

describe("by keyboard alone", () => {
  it("a dialog: focus goes in, Tab is trapped, Escape closes and focus returns, Enter in the field and the buttons work", async () => {
    await openGallery("light");
    const opener = page.getByRole("button", { name: "打开对话框" });
    await opener.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "给文件夹起个名字" });
    await dialog.waitFor();
    expect(await page.evaluate(() => document.querySelector("[data-overlay]")!.getAttribute("data-overlay"))).toBe(
      "open",
    );
    expect(await page.evaluate(() => document.activeElement?.id === document.querySelector(".dialog input")?.id)).toBe(
      true,
    );
    await page.keyboard.type("周报");
    const order: (string | undefined)[] = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      order.push(await focusedName());
    }
    expect(order).toEqual(["更多", "取消", "存好", "INPUT"]);
    await page.keyboard.press("Shift+Tab");
    await expect.poll(focusedName).toBe("存好");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await expect.poll(focusedName).toBe("打开对话框");
    expect(await page.evaluate(() => document.querySelector("[data-overlay]")!.getAttribute("data-overlay"))).toBe(
      "closed",
    );

    await page.keyboard.press("Enter");
    await dialog.waitFor();
    await page.keyboard.type("月报");
    await page.keyboard.press("Shift+Tab"); // wraps to the last button
    await expect.poll(focusedName).toBe("存好");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    // The field kept what was typed the first time.
    expect(await page.getByText("存了：周报月报").isVisible()).toBe(true);
    await expect.poll(focusedName).toBe("打开对话框");
  });

  it("a menu: arrows move and wrap past the disabled item, Home and End, Escape and Tab close, Enter chooses", async () => {
    await openGallery("light");
    const trigger = page.getByRole("button", { name: "菜单", exact: true });
    await trigger.focus();
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu", { name: "菜单" });
    await menu.waitFor();
    expect(await trigger.getAttribute("aria-expanded")).toBe("true");
    expect(await trigger.getAttribute("aria-haspopup")).toBe("menu");
    const seen: (string | undefined)[] = [await focusedName()];
    for (const key of ["ArrowDown", "ArrowDown", "ArrowDown", "End", "ArrowDown", "ArrowUp", "Home", "ArrowUp"]) {
      await page.keyboard.press(key);
      seen.push(await focusedName());
    }
    expect(seen).toEqual(["重命名F2", "复制链接", "按时间", "按名字", "删掉", "重命名F2", "删掉", "重命名F2", "删掉"]);
    expect(await page.getByRole("menuitemradio", { name: "按时间" }).getAttribute("aria-checked")).toBe("true");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await expect.poll(focusedName).toBe("菜单");
    expect(await trigger.getAttribute("aria-expanded")).toBe("false");

    await page.keyboard.press("Enter");
    await menu.waitFor();
    await page.keyboard.press("Tab");
    await menu.waitFor({ state: "detached" });
    await expect.poll(focusedName).toBe("菜单");

    await page.keyboard.press("Enter");
    await menu.waitFor();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await menu.waitFor({ state: "detached" });
    expect(await page.getByText("选了：复制链接").isVisible()).toBe(true);
    await expect.poll(focusedName).toBe("菜单");

    await page.keyboard.press("Enter");
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await menu.waitFor({ state: "detached" });
    await expect.poll(focusedName).toBe("菜单");
    await page.keyboard.press("Enter");
    await menu.waitFor();
    expect(await page.getByRole("menuitemradio", { name: "按名字" }).getAttribute("aria-checked")).toBe("true");
  });

  it("Escape closes a menu opened inside a dialog first, then the dialog", async () => {
    await openGallery("dark");
    await page.getByRole("button", { name: "打开对话框" }).focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    await expect.poll(focusedName).toBe("更多");
    await page.keyboard.press("Enter");
    await page.getByRole("menu", { name: "更多" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("menu").waitFor({ state: "detached" });
    expect(await page.getByRole("dialog").isVisible()).toBe(true);
    await expect.poll(focusedName).toBe("更多");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await expect.poll(focusedName).toBe("打开对话框");
    await page.keyboard.press("Escape"); // nothing open: nothing happens, nothing breaks
  });

  it("Ctrl+Z outside a field undoes through the action toast", async () => {
    await openGallery("light");
    await page.getByRole("button", { name: "带撤销" }).focus();
    await page.keyboard.press("Enter");
    await page.getByText("对话挪走了").waitFor();
    await page.getByRole("textbox", { name: "名字" }).first().focus();
    await page.keyboard.press("Control+z");
    expect(await page.getByText("对话挪走了").isVisible()).toBe(true);
    await page.getByRole("button", { name: "带撤销" }).focus();
    await page.keyboard.press("Control+z");
    await page.getByText("撤销了").waitFor();
    expect(await page.getByText("对话挪走了").count()).toBe(0);
  });
});
