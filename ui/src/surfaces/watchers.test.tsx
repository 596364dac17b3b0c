import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { queryClient } from "../api";
import { navigation, nav } from "../nav";
import { fakeCloud, json } from "../testing/cloud";
import { DeskProject, TIMEZONE_MANUAL_KEY, TimezoneSync, timezoneUpdate, viewReport, ViewReporter } from "./watchers";

const wrap = (node: ReactNode) => render(<QueryClientProvider client={queryClient}>{node}</QueryClientProvider>);
const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
// Lets the fake cloud record the requests just made.
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  queryClient.clear();
  localStorage.clear();
  navigation.resetNavigation();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("what the user sees", () => {
  const at = { rail: null, page: "chat" as const, projectId: "p1", stage: null };
  it.each([
    ["a folder's chat", at, { projectId: "p1" }],
    ["the assistant screen", { ...at, stage: "tovix" }, { screen: "assistant", widgets: [], projectId: "p1" }],
    ["a health view beside the chat", { ...at, stage: "body" }, { projectId: "p1" }],
    ["a rail page", { ...at, rail: "mail" as const }, null],
    ["the home page", { ...at, page: "home" as const }, null],
    ["no folder", { ...at, projectId: null }, null],
  ])("%s", (_, state, report) => expect(viewReport(state)).toEqual(report));

  it("reports at once, every 20 s and on focus, only while seen, and not after leaving the chat", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    let focused = true;
    vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
    const cloud = fakeCloud({ "PUT /space/view": () => json({ detail: "坏了" }, 500) });
    nav.assistant("p1");
    wrap(<ViewReporter />);
    const reports = async () => {
      await flush();
      return cloud.called("PUT /space/view").map((c) => c.body);
    };
    expect(await reports()).toEqual([{ screen: "assistant", widgets: [], projectId: "p1" }]);
    act(() => void vi.advanceTimersByTime(20_000));
    expect(await reports()).toHaveLength(2);
    focused = false;
    act(() => void vi.advanceTimersByTime(40_000));
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(await reports()).toHaveLength(2);
    focused = true;
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(await reports()).toHaveLength(3);
    act(() => nav.rail("settings"));
    act(() => void vi.advanceTimersByTime(60_000));
    expect(await reports()).toHaveLength(3);
  });
});

describe("time-zone sync", () => {
  it.each([
    [
      "the user chose a zone before",
      { timezone: "Asia/Tokyo", timezoneManual: false },
      true,
      "Europe/Paris",
      { timezone_manual: true },
    ],
    [
      "the computer moved",
      { timezone: "Asia/Tokyo", timezoneManual: false },
      false,
      "Europe/Paris",
      { timezone: "Europe/Paris", timezone_auto: true },
    ],
    ["the zone is chosen by hand", { timezone: "Asia/Tokyo", timezoneManual: true }, false, "Europe/Paris", null],
    ["nothing changed", { timezone: "Europe/Paris" }, false, "Europe/Paris", null],
    ["no zone known here", { timezone: "Asia/Tokyo" }, false, "", null],
  ])("%s", (_, profile, manual, here, change) => expect(timezoneUpdate(profile, manual, here)).toEqual(change));

  it("sends the hand-chosen mark once it is loaded and forgets it on success, then follows the computer on focus", async () => {
    let profile = { timezone: "Nowhere/Else", timezoneManual: false };
    const cloud = fakeCloud({
      "GET /space/profile": () => json(profile),
      "PUT /space/profile": (c) => {
        const body = c.body as Record<string, unknown>;
        if (body.timezone_manual) profile = { ...profile, timezoneManual: true };
        return json(profile);
      },
    });
    localStorage.setItem(TIMEZONE_MANUAL_KEY, "1");
    wrap(<TimezoneSync />);
    await waitFor(() => expect(localStorage.getItem(TIMEZONE_MANUAL_KEY)).toBeNull());
    expect(cloud.called("PUT /space/profile").map((c) => c.body)).toEqual([{ timezone_manual: true }]);
    await waitFor(() => expect(cloud.called("GET /space/profile")).toHaveLength(2));
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(cloud.called("PUT /space/profile")).toHaveLength(1);

    profile = { timezone: "Nowhere/Else", timezoneManual: false };
    await act(() => queryClient.refetchQueries({ queryKey: ["profile"] }));
    act(() => void window.dispatchEvent(new Event("focus")));
    act(() => void window.dispatchEvent(new Event("focus")));
    await waitFor(() => expect(cloud.called("PUT /space/profile")).toHaveLength(2));
    expect(cloud.called("PUT /space/profile")[1].body).toEqual({ timezone: zone, timezone_auto: true });
  });

  it("keeps the mark when the cloud refuses it", async () => {
    const cloud = fakeCloud({
      "GET /space/profile": () => json({ timezone: zone }),
      "PUT /space/profile": () => json({ detail: "坏了" }, 500),
    });
    localStorage.setItem(TIMEZONE_MANUAL_KEY, "1");
    wrap(<TimezoneSync />);
    await waitFor(() => expect(cloud.called("PUT /space/profile")).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 10));
    expect(localStorage.getItem(TIMEZONE_MANUAL_KEY)).toBe("1");
  });
});

describe("the assistant's desk folder", () => {
  it("follows the assistant state, so opening that folder opens the assistant screen", async () => {
    fakeCloud({ "GET /space/tovix": () => json({ status: "idle", deskProjectId: "desk" }) });
    const { unmount } = wrap(<DeskProject />);
    await waitFor(() => expect(navigation.deskProject()).toBe("desk"));
    nav.chat("desk");
    expect(navigation.getState()).toMatchObject({ projectId: "desk", stage: "tovix" });
    unmount();
    expect(navigation.deskProject()).toBeNull();
  });
});
