// The thin layer every page uses to reach the native side: whether it runs
// inside the program, the typed commands (commands.ts) with a browser
// fallback, the cloud API's base address, event streams over native
// commands, and a few services.
import { useEffect, useState } from "react";
import { Channel } from "./framework";
import { command, inApp, invoke } from "./commands";

export { command, inApp, invoke };

// Inside the program the local API bridge's own host of the app's scheme (a
// cross-origin call, so that it carries the page's Origin); in a browser the
// page's own origin.
export const apiBase: string = inApp ? "tovix://api.localhost" : "";

export function apiUrl(path: string): string {
  return `${apiBase}/api${path}`;
}

export interface StreamMessage {
  kind: string;
  data?: string;
}

// Shaped like a browser EventSource, so callers need not care where they run.
export interface EventStream {
  onopen: ((ev?: unknown) => void) | null;
  onmessage: ((ev: { data: string }) => void) | null;
  onerror: ((ev?: unknown) => void) | null;
  readonly closed: boolean;
  readonly id: number | undefined;
  close(): void;
}

class NativeEventStream implements EventStream {
  onopen: ((ev?: unknown) => void) | null = null;
  onmessage: ((ev: { data: string }) => void) | null = null;
  onerror: ((ev?: unknown) => void) | null = null;
  closed = false;
  id: number | undefined = undefined;
  private channel: Channel<StreamMessage>;

  constructor(address: string) {
    const path = address.startsWith("/api") ? address.slice(4) : address;
    this.channel = new Channel<StreamMessage>();
    this.channel.onmessage = (m) => {
      if (this.closed) return;
      if (m.kind === "open") this.onopen?.();
      else if (m.kind === "message") this.onmessage?.({ data: m.data ?? "" });
      else this.onerror?.(m);
    };
    invoke("stream_open", { path, channel: this.channel }).then(
      (id) => {
        this.id = id;
        if (this.closed) void invoke("stream_close", { id }).catch(() => {});
      },
      (err) => {
        if (!this.closed) this.onerror?.(err);
      },
    );
  }

  close(): void {
    this.closed = true;
    if (this.id !== undefined) void invoke("stream_close", { id: this.id }).catch(() => {});
  }
}

// Opens a server-sent event stream for an address that begins with "/api".
export function openEventStream(address: string): EventStream {
  if (!inApp) return new EventSource(address) as unknown as EventStream;
  return new NativeEventStream(address);
}

let serverOriginRequest: Promise<string> | undefined;

// The cloud server's address: the page's own origin in a browser; inside the
// program the `server` of app_info, asked once for the whole page.
export function serverOrigin(): Promise<string> {
  if (!inApp) return Promise.resolve(window.location.origin);
  serverOriginRequest ??= invoke("app_info", {}).then(
    (info) => info.server ?? "",
    () => "",
  );
  return serverOriginRequest;
}

export function useServerOrigin(): string {
  const [origin, setOrigin] = useState(inApp ? "" : window.location.origin);
  useEffect(() => {
    let live = true;
    void serverOrigin().then((o) => live && setOrigin(o));
    return () => {
      live = false;
    };
  }, []);
  return origin;
}

export function openOutside(url: string): Promise<void> {
  if (inApp) return invoke("open_external", { url }).then(() => undefined);
  window.open(url, "_blank", "noopener");
  return Promise.resolve();
}

let overlayCount = 0;
let panelWanted = false;

function applyVisibility(): void {
  if (!inApp) return;
  void command("web_show", { on: panelWanted && overlayCount === 0 }).catch(() => {});
}

// A menu, dialog or sheet opened (+1) or closed (-1) above the page.
export function changeOverlayCount(change: 1 | -1): void {
  overlayCount = Math.max(0, overlayCount + change);
  applyVisibility();
}

export function setPanelWanted(wanted: boolean): void {
  panelWanted = wanted;
  applyVisibility();
}

export function githubAuth(url: string): Promise<unknown> {
  return command("github_auth", { url }, null);
}

export function pickFolder(): Promise<unknown> {
  return command("folder_pick", {}, null);
}

let home = "";
if (inApp) {
  void import("./path")
    .then((m) => m.homeDir(invoke))
    .then(
      (h) => {
        home = h;
      },
      () => {},
    );
}

export function homeFolder(): string {
  return home;
}
