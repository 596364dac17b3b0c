// The appearance store: light/dark, density, accent and text size, kept in
// local storage and applied as attributes of the root element.
import { useSyncExternalStore } from "react";
import { command } from "../../bridge/native";

export type AppearanceSetting = "system" | "light" | "dark";
export type Density = "compact" | "comfortable";
export type Accent = "ink" | "clay" | "blue" | "teal" | "violet" | "rose";
export type TextSize = "small" | "standard" | "large" | "xlarge";

export const ACCENTS: readonly { id: Accent; label: string; swatch: string }[] = [
  { id: "ink", label: "墨", swatch: "#121212" },
  { id: "clay", label: "陶土", swatch: "#D97757" },
  { id: "blue", label: "海蓝", swatch: "#3F7BD9" },
  { id: "teal", label: "青绿", swatch: "#138A8A" },
  { id: "violet", label: "紫藤", swatch: "#8A63D2" },
  { id: "rose", label: "玫红", swatch: "#D1477E" },
];

export const TEXT_SIZES: readonly { id: TextSize; label: string; factor: number }[] = [
  { id: "small", label: "小", factor: 0.93 },
  { id: "standard", label: "标准", factor: 1 },
  { id: "large", label: "大", factor: 1.15 },
  { id: "xlarge", label: "特大", factor: 1.3 },
];

const APPEARANCES: readonly AppearanceSetting[] = ["system", "light", "dark"];
const DENSITIES: readonly Density[] = ["compact", "comfortable"];

const KEY = {
  appearance: "tovix.appearance",
  density: "tovix.density",
  accent: "tovix.accent",
  textSize: "tovix.textSize",
} as const;

export interface AppearanceState {
  dark: boolean;
  appearance: AppearanceSetting;
  density: Density;
  accent: Accent;
  textSize: TextSize;
}

function load(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Storage full or refused: the choice still applies to this page.
  }
}

function pick<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  const v = load(key);
  return allowed.includes(v as T) ? (v as T) : fallback;
}

function settings(): Omit<AppearanceState, "dark"> {
  return {
    appearance: pick(KEY.appearance, APPEARANCES, "system"),
    density: pick(KEY.density, DENSITIES, "compact"),
    accent: pick(
      KEY.accent,
      ACCENTS.map((a) => a.id),
      "ink",
    ),
    textSize: pick(
      KEY.textSize,
      TEXT_SIZES.map((t) => t.id),
      "standard",
    ),
  };
}

// The page address's `appearance` parameter, from the query or from the
// part of the hash after its "?" (the tray and pet windows carry it there).
function urlAppearance(): string | null {
  const fromSearch = new URLSearchParams(window.location.search).get("appearance");
  if (fromSearch !== null) return fromSearch;
  const hash = window.location.hash;
  const q = hash.indexOf("?");
  return q < 0 ? null : new URLSearchParams(hash.slice(q + 1)).get("appearance");
}

function systemDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

export function textZoom(size: TextSize, systemScale: number): number {
  const factor = TEXT_SIZES.find((t) => t.id === size)?.factor ?? 1;
  return Math.min(2, Math.round(factor * systemScale * 100) / 100);
}

let systemScale = 1;
let snapshot: AppearanceState = { dark: false, ...settings() };
const subscribers = new Set<() => void>();

export function applyAppearance(): void {
  const s = settings();
  const forced = urlAppearance();
  const dark = forced !== null ? forced === "dark" : s.appearance === "system" ? systemDark() : s.appearance === "dark";
  const root = document.documentElement;
  root.setAttribute("appearance", dark ? "dark" : "light");
  root.setAttribute("density", s.density);
  root.style.setProperty("--text-zoom", String(textZoom(s.textSize, systemScale)));
  if (s.accent === "ink") root.removeAttribute("accent");
  else root.setAttribute("accent", s.accent);
  snapshot = { dark, ...s };
  for (const fn of [...subscribers]) fn();
}

export function setAppearance(v: AppearanceSetting): void {
  store(KEY.appearance, v);
  applyAppearance();
}
export function setDensity(v: Density): void {
  store(KEY.density, v);
  applyAppearance();
}
export function setAccent(v: Accent): void {
  store(KEY.accent, v);
  applyAppearance();
}
export function setTextSize(v: TextSize): void {
  store(KEY.textSize, v);
  applyAppearance();
}

// Step 0 resets to standard; any other step moves within small..xlarge.
export function stepTextSize(step: number): void {
  if (step === 0) return setTextSize("standard");
  const ids = TEXT_SIZES.map((t) => t.id);
  const at = ids.indexOf((load(KEY.textSize) ?? "") as TextSize);
  const from = at < 0 ? ids.indexOf("standard") : at;
  setTextSize(ids[Math.max(0, Math.min(ids.length - 1, from + Math.trunc(step)))]);
}

// The system's text scale: a value above 0 that differs is taken and applied.
export async function refreshTextScale(
  read: () => Promise<unknown> = () => command("text_scale", {}, 1),
): Promise<void> {
  let v: unknown;
  try {
    v = await read();
  } catch {
    v = 1;
  }
  const scale = typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 1;
  if (scale === systemScale) return;
  systemScale = scale;
  applyAppearance();
}

let started = false;

// Applies the stored appearance before the first render and keeps it in step
// with the system's dark preference and text scale.
export function startAppearance(): void {
  applyAppearance();
  if (started) return;
  started = true;
  window.matchMedia?.("(prefers-color-scheme: dark)").addEventListener?.("change", applyAppearance);
  window.addEventListener("storage", (e) => {
    if (e.key === null || Object.values(KEY).includes(e.key as (typeof KEY)[keyof typeof KEY])) applyAppearance();
  });
  window.addEventListener("focus", () => void refreshTextScale());
  void refreshTextScale();
}

function subscribe(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useAppearance(): AppearanceState {
  return useSyncExternalStore(subscribe, () => snapshot);
}
