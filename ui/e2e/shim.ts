// A stand-in for the program's side of the bridge, for pages opened in
// Chromium: the bridge global with its commands, channels and events, the
// fetch rewrite of the app's own origin, event streams through stream_open
// fed by an EventSource, images of that origin, a screen grab (a small fixture JPEG) and the store of
// chats kept on this computer in memory. Load it with
// `page.addInitScript(fakeProgram, options)`; it runs in the page, so it uses
// nothing from outside its own body. Only the browser tests load it.

// A 16 x 12 JPEG: a blue screen with a white window on it.
export const GRAB_JPEG =
  "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/2wBDAQMDAwQDBAgEBAgQCwkLEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBD/wAARCAAMABADAREAAhEBAxEB/8QAFgABAQEAAAAAAAAAAAAAAAAAAAcI/8QAIRAAAgIDAAICAwAAAAAAAAAAAQIDBAUGEQAIByExQVH/xAAWAQEBAQAAAAAAAAAAAAAAAAAABgf/xAAiEQABAwMEAwEAAAAAAAAAAAABAgMEAAVRBhIhQRExsWH/2gAMAwEAAhEDEQA/ANE+vvr7pnyvpl3Ytiyear2a+TkpKtKaJEKLFE4JDxse9kb984B9eadqLUUq0yksMJSQUg8g5I6IxWeWKxR7nHU88pQIURwRgHsHNPYL190z4o0ylsWu5PNWLNjJx0mW7NE6BGilckBI1Pexr++cJ+vGndRSrtKUw+lIASTwDkDsnNL7Yo9sjpeZUokqA5IwT0Bioxhd23PW6r0dd27NYutJIZWhpX5YEZyACxVGAJ4qjv54B/PKh+DFkq3vtpUfXkgH6KnWZkiOnay4pI/CR8pmt23PZKqUdi27NZStHIJVhu35Z0VwCAwV2IB4zDv54T/fDEGLGVvYbSk+vIAHwUemSJCdrzilD9JP2v/Z";

export interface ShimOptions {
  // What grab_screen answers; null makes it fail.
  grab?: string | null;
  // What link_take hands out, in order.
  links?: [string, number][];
  // What the sign-in window commands (github_login, apple_login, …) answer; null when absent.
  windows?: Record<string, string>;
  // The window the page is in ("main" unless told, "tray" for the flyout).
  label?: string;
}

// What fakeProgram leaves on the page's window for the tests to use.
export interface ProgramWindow {
  __links: [string, number][];
  __commands: [string, unknown][];
  __emit(event: string, payload: unknown): void;
  __autostart: boolean;
  __TOVIX_INTERNALS__: unknown;
}

export function fakeProgram(options: ShimOptions = {}) {
  const w = window as unknown as ProgramWindow;
  const handlers: Record<string, ((e: unknown) => void)[]> = {};
  const channels = new Map<number, (m: unknown) => void>();
  const streams = new Map<number, EventSource>();
  const chats = new Map<string, { project: string; rows: unknown[]; seq: number }>();
  let nextChannel = 1;
  let nextStream = 1;
  w.__links = options.links ?? [];
  w.__commands = [];
  w.__autostart = false;

  const local = (request: Record<string, unknown>): unknown => {
    const chat = String(request.chat ?? "");
    switch (request.cmd) {
      case "chat_save":
        chats.set(chat, {
          project: String(request.project ?? ""),
          rows: Array.isArray(request.rows) ? request.rows : [],
          seq: Number(request.seq ?? 0),
        });
        return { ok: true };
      case "chat_load":
        return { rows: chats.get(chat)?.rows ?? [] };
      case "chat_drop":
        chats.delete(chat);
        return { ok: true };
      case "chat_list":
        return { chats: [...chats.entries()].map(([id, c]) => ({ chat: id, project: c.project, seq: c.seq })) };
      case "chat_search":
        return { hits: [] };
      default:
        return { ok: false, error: "unknown request" };
    }
  };

  const openStream = (args: { path: string; channel: { id: number } }) => {
    const id = nextStream++;
    const send = channels.get(args.channel.id) ?? (() => {});
    const source = new EventSource("/api" + args.path);
    streams.set(id, source);
    source.onopen = () => send({ kind: "open" });
    source.onmessage = (e) => send({ kind: "message", data: e.data });
    // The program reports the end of a stream once and lets it go.
    source.onerror = () => {
      source.close();
      if (streams.delete(id)) send({ kind: "error" });
    };
    return id;
  };

  w.__TOVIX_INTERNALS__ = {
    label: options.label ?? "main",
    invoke: async (cmd: string, args: Record<string, unknown>) => {
      w.__commands.push([cmd, args]);
      switch (cmd) {
        case "link_take":
          return w.__links.shift() ?? null;
        case "app_info":
          return { server: location.origin, version: "1.0.9", client: "linux/1.0.9", device: "lnx-e2e" };
        case "stream_open":
          return openStream(args as { path: string; channel: { id: number } });
        case "stream_close": {
          const id = Number(args.id);
          streams.get(id)?.close();
          streams.delete(id);
          return null;
        }
        case "grab_screen":
          if (options.grab === null) throw "截屏被拒绝了";
          return options.grab;
        case "local_chats":
          return local((args.request ?? {}) as Record<string, unknown>);
        case "plugin:autostart|is_enabled":
          return w.__autostart;
        case "plugin:autostart|enable":
        case "plugin:autostart|disable":
          w.__autostart = cmd.endsWith("enable");
          return null;
        case "file_save":
          return `/home/you/下载/${String(args.path).split("/").pop()}${args.zip ? ".zip" : ""}`;
        case "github_login":
        case "apple_login":
        case "github_link":
        case "apple_link":
          return options.windows?.[cmd] ?? null;
        default:
          return null;
      }
    },
    channel: (fn: (m: unknown) => void) => {
      const id = nextChannel++;
      channels.set(id, fn);
      return id;
    },
    dropChannel: (id: number) => channels.delete(id),
    listen: (event: string, fn: (e: unknown) => void) => {
      (handlers[event] ??= []).push(fn);
      return handlers[event].length;
    },
    // Like the program, a listener that was stopped hears nothing more.
    unlisten: (event: string, id: number) => {
      const list = handlers[event];
      if (list && id >= 1 && id <= list.length) list[id - 1] = () => {};
    },
  };
  w.__emit = (event: string, payload: unknown) => (handlers[event] ?? []).forEach((fn) => fn({ event, payload }));
  // Images under the local API's origin come from the page's origin too.
  const APP = "tovix://api.localhost/";
  new MutationObserver((changes) => {
    for (const c of changes) {
      const nodes = c.type === "attributes" ? [c.target] : [...c.addedNodes];
      for (const n of nodes) {
        if (!(n instanceof Element)) continue;
        for (const img of [n, ...n.querySelectorAll("img")])
          if (img instanceof HTMLImageElement && img.getAttribute("src")?.startsWith(APP))
            img.setAttribute("src", img.getAttribute("src")!.slice(APP.length - 1));
      }
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["src"] });
  const realFetch = window.fetch.bind(window);
  window.fetch = (input: RequestInfo | URL, init?: RequestInit) =>
    realFetch(typeof input === "string" && input.startsWith(APP) ? input.slice(APP.length - 1) : input, init);
}
