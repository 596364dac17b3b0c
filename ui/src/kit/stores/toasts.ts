// The toast queue: at most three at a time, timed unless they are errors.
import { useSyncExternalStore } from "react";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface Toast {
  id: number;
  text: string;
  action?: ToastAction;
  error?: boolean;
}

interface Timer {
  left: number;
  started: number;
  handle: ReturnType<typeof setTimeout> | undefined;
}

const MAX_TOASTS = 3;
const DEFAULT_MS = 4000;
const ACTION_MIN_MS = 8000;
const PAUSE_MIN_MS = 1000;

let toasts: readonly Toast[] = [];
let nextId = 1;
const timers = new Map<number, Timer>();
const subscribers = new Set<() => void>();

function changed(list: readonly Toast[]): void {
  toasts = list;
  for (const fn of [...subscribers]) fn();
}

function dropTimer(id: number): void {
  const t = timers.get(id);
  if (t?.handle !== undefined) clearTimeout(t.handle);
  timers.delete(id);
}

function start(id: number, t: Timer): void {
  t.started = Date.now();
  t.handle = setTimeout(() => closeToast(id), t.left);
}

function add(toast: Toast, ms: number | undefined): number {
  const list = [...toasts, toast];
  while (list.length > MAX_TOASTS) dropTimer(list.shift()!.id);
  if (ms !== undefined) {
    const t: Timer = { left: ms, started: 0, handle: undefined };
    timers.set(toast.id, t);
    start(toast.id, t);
  }
  changed(list);
  return toast.id;
}

export function showToast(text: string, opts: { ms?: number; action?: ToastAction } = {}): number {
  const ms = opts.ms ?? DEFAULT_MS;
  return add({ id: nextId++, text, action: opts.action }, opts.action ? Math.max(ms, ACTION_MIN_MS) : ms);
}

// The message of an error value: an ApiError's or Error's message, else its text.
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (
    error &&
    typeof error === "object" &&
    "message" in error &&
    typeof (error as { message: unknown }).message === "string"
  ) {
    return (error as { message: string }).message;
  }
  try {
    return String(error);
  } catch {
    return "";
  }
}

// An error toast stays until it is closed.
export function showError(error: unknown, prefix = "没办成"): number {
  return add({ id: nextId++, text: `${prefix}：${errorMessage(error)}`, error: true }, undefined);
}

// Closes one toast, or all of them without an id.
export function closeToast(id?: number): void {
  if (id === undefined) {
    for (const t of toasts) dropTimer(t.id);
    if (toasts.length) changed([]);
    return;
  }
  if (!toasts.some((t) => t.id === id)) return;
  dropTimer(id);
  changed(toasts.filter((t) => t.id !== id));
}

export function pauseToast(id: number): void {
  const t = timers.get(id);
  if (!t || t.handle === undefined) return;
  clearTimeout(t.handle);
  t.handle = undefined;
  t.left = Math.max(PAUSE_MIN_MS, t.left - (Date.now() - t.started));
}

export function resumeToast(id: number): void {
  const t = timers.get(id);
  if (!t || t.handle !== undefined) return;
  start(id, t);
}

export function latestActionToast(): Toast | undefined {
  for (let i = toasts.length - 1; i >= 0; i--) if (toasts[i].action) return toasts[i];
  return undefined;
}

// Removes the toast, then runs its action.
export function runToastAction(id: number): void {
  const t = toasts.find((x) => x.id === id);
  if (!t?.action) return;
  closeToast(id);
  t.action.onClick();
}

function subscribe(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useToasts(): readonly Toast[] {
  return useSyncExternalStore(subscribe, () => toasts);
}
