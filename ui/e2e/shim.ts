// A stand-in for the program's side of the bridge, for pages opened in
// Chromium: the bridge global with its commands, channels and events, the
// fetch rewrite of the app's own origin, event streams through stream_open
// fed by an EventSource, images of that origin, a screen grab (a small fixture JPEG), the store of
// chats kept on this computer and a mail store (`mail`) in memory, and the desktop pet's detach
// and dock. Load it with
// `page.addInitScript(fakeProgram, options)`; it runs in the page, so it uses
// nothing from outside its own body. Only the browser tests load it.

import type { MailMessage } from "../src/features/mail/types";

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
  // What update_check answers; null makes it fail as a version without the command does.
  update?: Record<string, unknown> | null;
  // pet_detach succeeds (and "pet-docked" follows after this many ms); else it fails as a program
  // without the desktop pet does.
  petDocksAfterMs?: number;
  // The local mail store mail_command answers from (see FakeMail); none: every request fails with "store".
  mail?: FakeMail;
  // github_auth: "follow" answers what devcloud's /__dev/github/authorize ends on (code and the
  // request's state); null stands for a closed window.
  githubAuth?: "follow" | null;
  // What folder_pick answers; null when absent.
  folder?: { device: string; path: string; config?: string } | null;
  // hand_device and hand_state's status; both absent when not given.
  device?: string;
  hand?: string;
  // The window the page is in ("main" unless told, "tray" for the flyout).
  label?: string;
}

// A message of the fake store: the page's own message record.
export type FakeMessage = MailMessage;

// The mail store behind the fake mail_command: status answers `owner` (a test
// may change it), list and search filter `messages` like the library, marks
// and moves change them, sends are kept in `sent`. `fail` makes the next
// request of that cmd answer the reply object given.
export interface FakeMail {
  owner: string | null;
  accounts: { id: string; address: string; label?: string; color?: string; status?: string; error?: string }[];
  roles: { account: string; role: string }[];
  messages: FakeMessage[];
  bodies?: Record<string, { text: string; html?: string; attachments?: { name: string }[]; truncated?: boolean }>;
  judgements?: { account: string; messageId: string; important: boolean; gist?: string }[];
  drafts?: Record<string, unknown>[];
  progress?: { synced: number; total: number };
  savedToSent?: boolean;
  fail?: Record<string, Record<string, unknown>>;
  sent?: Record<string, unknown>[];
}

// What fakeProgram leaves on the page's window for the tests to use.
export interface ProgramWindow {
  __links: [string, number][];
  __commands: [string, unknown][];
  __mail: FakeMail | null;
  __emit(event: string, payload: unknown): void;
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
  let autostart = false;
  let petPrefs: unknown = { on: true, top: false, size: 128, paused: false };
  w.__links = options.links ?? [];
  w.__commands = [];
  w.__mail = options.mail ?? null;

  const mailbox = (request: Record<string, unknown>): unknown => {
    const m = w.__mail;
    if (!m) return { ok: false, code: "store", error: "本地邮箱打不开" };
    const cmd = String(request.cmd);
    if (cmd === "status") return { ok: true, owner: m.owner, accounts: m.accounts, progress: m.progress ?? null };
    if (request.expectedOwner !== m.owner) return { ok: false, code: "session", error: "登录已改变，请重新打开邮箱" };
    const failure = m.fail?.[cmd];
    if (failure) {
      delete m.fail![cmd];
      return failure;
    }
    const ids = Array.isArray(request.ids) ? (request.ids as number[]) : [];
    switch (cmd) {
      case "refresh":
        return { ok: true };
      case "list":
      case "search": {
        const q = String(request.q ?? "").toLowerCase();
        const folder = String(request.folder ?? "");
        const rows = m.messages
          .filter(
            (x) =>
              (!request.account || x.account === request.account) &&
              (folder ? x.role === folder : x.role !== "junk" && x.role !== "trash") &&
              (!request.unseen || !x.seen) &&
              (!request.starred || x.star) &&
              (request.color === undefined || (request.color === 0 ? x.color > 0 : x.color === request.color)) &&
              (!q || `${x.from} ${x.subject} ${x.snippet}`.toLowerCase().includes(q)),
          )
          .sort((a, b) => b.at - a.at || b.id - a.id);
        const offset = Number(request.offset ?? 0);
        const limit = Number(request.limit ?? 50);
        return { ok: true, items: rows.slice(offset, offset + limit), more: offset + limit < rows.length };
      }
      case "folders": {
        const colors: Record<string, number> = {};
        for (const x of m.messages) if (x.color) colors[x.color] = (colors[x.color] ?? 0) + 1;
        return {
          ok: true,
          folders: m.roles.map((f) => {
            const inside = m.messages.filter((x) => x.account === f.account && x.role === f.role);
            return { ...f, total: inside.length, unread: inside.filter((x) => !x.seen).length };
          }),
          starred: m.messages.filter((x) => x.star).length,
          flagged: m.messages.filter((x) => x.color > 0).length,
          colors,
        };
      }
      case "judgements":
        return { ok: true, items: m.judgements ?? [] };
      case "draft_list":
        return { ok: true, drafts: (m.drafts ?? []).filter((d) => !request.account || d.account === request.account) };
      case "draft_save": {
        const drafts = (m.drafts ??= []);
        const id = String(request.id ?? `d${drafts.length + 1}`);
        const draft = { ...request, id, uncertain: false };
        delete (draft as Record<string, unknown>).cmd;
        delete (draft as Record<string, unknown>).expectedOwner;
        const at = drafts.findIndex((d) => d.id === id);
        if (at >= 0) drafts[at] = draft;
        else drafts.push(draft);
        return { ok: true, draft };
      }
      case "send":
        (m.sent ??= []).push(request);
        m.drafts = (m.drafts ?? []).filter((d) => d.id !== request.draftId);
        return { ok: true, savedToSent: m.savedToSent ?? true };
      case "mark": {
        const items = m.messages.filter((x) => ids.includes(x.id));
        for (const x of items) {
          if (typeof request.star === "boolean") x.star = request.star;
          if (typeof request.seen === "boolean") x.seen = request.seen;
          if (typeof request.color === "number") x.color = request.color;
        }
        return { ok: true, items };
      }
      case "move":
        for (const x of m.messages) if (ids.includes(x.id)) x.role = String(request.to);
        return { ok: true };
      case "read": {
        const x = m.messages.find((y) => y.id === request.id);
        if (!x) return { ok: false, code: "not_found", error: "这封信不在了" };
        return {
          ok: true,
          message: x,
          attachments: [],
          truncated: false,
          ...(m.bodies?.[String(x.id)] ?? { text: x.snippet }),
        };
      }
      default:
        return { ok: false, code: "input", error: "不允许的本地邮件命令" };
    }
  };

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
        case "mail_command":
          return mailbox((args.request ?? {}) as Record<string, unknown>);
        case "plugin:autostart|is_enabled":
          return autostart;
        case "plugin:autostart|enable":
        case "plugin:autostart|disable":
          autostart = cmd.endsWith("enable");
          return null;
        case "file_save":
          return `/home/you/下载/${String(args.path).split("/").pop()}${args.zip ? ".zip" : ""}`;
        case "update_check":
          if (options.update === null) throw "这个版本还没有「检查更新」功能";
          return options.update ?? { current: "1.0.9" };
        case "pet_prefs":
          return petPrefs;
        case "pet_prefs_set":
          petPrefs = args.prefs;
          return null;
        case "pet_detach":
          if (options.petDocksAfterMs === undefined) throw "这个版本还没有「pet_detach」功能";
          setTimeout(() => w.__emit("pet-docked", null), options.petDocksAfterMs);
          return null;
        case "github_auth": {
          if (options.githubAuth !== "follow") return null;
          const state = new URL(String(args.url)).searchParams.get("state") ?? "";
          return `tovix://github-repo?code=devcloud&state=${encodeURIComponent(state)}`;
        }
        case "folder_pick":
          return options.folder ?? null;
        case "hand_device":
          return options.device ?? null;
        case "hand_state":
          return options.hand ? { status: options.hand } : null;
        case "github_login":
        case "apple_login":
        case "github_link":
        case "apple_link":
          return options.windows?.[cmd] ?? null;
        // The callback the sign-in window ends on, with "{state}" standing for the state of the address opened.
        case "mail_auth": {
          const back = options.windows?.mail_auth;
          return back ? back.replace("{state}", new URL(String(args.url)).searchParams.get("state") ?? "") : null;
        }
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
