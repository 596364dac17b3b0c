import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  applyAppearance,
  refreshTextScale,
  setAccent,
  setAppearance,
  setTextSize,
  stepTextSize,
  textZoom,
} from "./appearance";

const root = document.documentElement;

function darkSystem(dark: boolean) {
  window.matchMedia = ((q: string) => ({
    matches: dark && q.includes("dark"),
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
}

beforeEach(() => {
  localStorage.clear();
  history.replaceState(null, "", "/");
  darkSystem(false);
});
afterEach(async () => {
  await refreshTextScale(async () => 1);
});

describe("appearance", () => {
  it("applies the defaults: light, compact, ink (no accent attribute), zoom 1", () => {
    applyAppearance();
    expect([root.getAttribute("appearance"), root.getAttribute("density"), root.hasAttribute("accent")]).toEqual([
      "light",
      "compact",
      false,
    ]);
    expect(root.style.getPropertyValue("--text-zoom")).toBe("1");
  });

  it("follows the system's dark preference under 'system' only", () => {
    darkSystem(true);
    applyAppearance();
    expect(root.getAttribute("appearance")).toBe("dark");
    setAppearance("light");
    expect(root.getAttribute("appearance")).toBe("light");
  });

  it.each([
    ["/?appearance=dark", "light", "dark"],
    ["/?appearance=light", "dark", "light"],
    ["/?appearance=blue", "dark", "light"],
    ["/#tray?appearance=dark", "light", "dark"],
    ["/#pet", "dark", "dark"],
  ])("the address %s overrides a stored %s for this window: %s", (address, stored, shown) => {
    localStorage.setItem("tovix.appearance", stored);
    history.replaceState(null, "", address);
    applyAppearance();
    expect(root.getAttribute("appearance")).toBe(shown);
    expect(localStorage.getItem("tovix.appearance")).toBe(stored);
  });

  it("choosing ink after another accent removes the attribute", () => {
    setAccent("clay");
    expect(root.getAttribute("accent")).toBe("clay");
    setAccent("ink");
    expect(root.hasAttribute("accent")).toBe(false);
    expect(localStorage.getItem("tovix.accent")).toBe("ink");
  });

  it("unknown stored values fall back to the defaults", () => {
    localStorage.setItem("tovix.appearance", "purple");
    localStorage.setItem("tovix.density", "{}");
    localStorage.setItem("tovix.accent", "gold");
    applyAppearance();
    expect([root.getAttribute("appearance"), root.getAttribute("density"), root.hasAttribute("accent")]).toEqual([
      "light",
      "compact",
      false,
    ]);
  });

  it.each([
    ["xlarge", 1.75, 2],
    ["xlarge", 1, 1.3],
    ["small", 1.25, 1.16],
    ["standard", 1.5, 1.5],
    ["large", 1.25, 1.44],
  ] as const)("zoom of %s at system scale %s is %s", (size, scale, zoom) => {
    expect(textZoom(size, scale)).toBe(zoom);
  });

  it("takes the system text scale into the zoom; a failure or a bad value counts as 1", async () => {
    setTextSize("xlarge");
    await refreshTextScale(async () => 1.75);
    expect(root.style.getPropertyValue("--text-zoom")).toBe("2");
    await refreshTextScale(async () => {
      throw new Error("not here");
    });
    expect(root.style.getPropertyValue("--text-zoom")).toBe("1.3");
    await refreshTextScale(async () => 1.5);
    await refreshTextScale(async () => -3);
    expect(root.style.getPropertyValue("--text-zoom")).toBe("1.3");
  });

  it.each([
    [null, 1, "large"],
    ["standard", -1, "small"],
    ["small", -1, "small"],
    ["xlarge", 1, "xlarge"],
    ["large", 0, "standard"],
    ["huge", 1, "large"],
    ["huge", -1, "small"],
  ])("stepping %s by %i gives %s", (from, step, to) => {
    if (from) localStorage.setItem("tovix.textSize", from);
    stepTextSize(step);
    expect(localStorage.getItem("tovix.textSize")).toBe(to);
  });
});
