import { beforeEach, describe, expect, it } from "vitest";
import { badgeText, deskWidths, readSidebarWidth, readSplit, releaseShare, SIDEBAR_KEY } from "./sizes";

beforeEach(() => localStorage.clear());

describe("stored sizes", () => {
  it.each([
    ["1.2", 0.5],
    ["abc", 0.5],
    ["0", 0.5],
    ["0.3", 0.3],
  ])("panel split %s reads as %s", (stored, share) => {
    localStorage.setItem("tovix.panelSplit", stored);
    expect(readSplit()).toBe(share);
  });
  it.each([
    [null, 262],
    ["500", 420],
    ["100", 220],
    ["300.4", 300],
    ["wide", 262],
  ])("sidebar width %s reads as %s", (stored, width) => {
    if (stored !== null) localStorage.setItem(SIDEBAR_KEY, stored);
    expect(readSidebarWidth()).toBe(width);
  });
});

describe("right panel", () => {
  const open = { panel: true, folded: false, stage: false, split: 0.5 };
  it("shows a panel only from 800 px on", () => {
    expect(deskWidths(790, open)).toEqual({ main: 790, side: 0 });
    expect(deskWidths(800, open)).toEqual({ main: 380, side: 419 });
    expect(deskWidths(1000, open)).toEqual({ main: 500, side: 499 });
  });
  it("folds to a strip and gives the stage 380 px", () => {
    expect(deskWidths(1000, { ...open, folded: true })).toEqual({ main: 972, side: 0 });
    expect(deskWidths(1000, { ...open, panel: false, stage: true })).toEqual({ main: 620, side: 379 });
  });
  it("closes a panel dragged narrower than 420 px and keeps the clamped share otherwise", () => {
    expect(releaseShare(0.7, 1000)).toEqual({ close: true });
    expect(releaseShare(0.55, 1000)).toEqual({ close: false, share: 0.55 });
    // 18 % of a wide area is more than 420 px.
    expect(releaseShare(0.7, 2500)).toEqual({ close: false, share: 0.7 });
    expect(releaseShare(0.83, 2500)).toEqual({ close: true });
    expect(releaseShare(0.1, 1000)).toEqual({ close: false, share: 0.38 });
  });
  it("caps the badge at 99+", () => {
    expect([badgeText(7), badgeText(99), badgeText(120)]).toEqual(["7", "99", "99+"]);
  });
});
