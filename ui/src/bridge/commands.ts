// The program's commands as pages call them: every name of the native command
// table (app/src/bridge/commands.cpp) with the arguments it takes and what it
// answers, and the few framework commands the pages use. The ctest
// commands_match compares the names and argument names of AppCommands with
// the native table (ui/scripts/check-commands.mjs): an argument the table
// declares optional (opt_…) is optional here, and the other way round.
import { internals } from "./framework";

// [x, y, width, height] and [width, height], in CSS pixels.
export type Rect = [x: number, y: number, width: number, height: number];
// The web panel's place, in the main window's logical pixels.
export type PanelRect = Rect | { x: number; y: number; w: number; h: number };
export type Size = [width: number, height: number];
// What a channel argument sends over the bridge (a framework Channel).
export interface ChannelRef {
  toJSON(): { __tovixChannel: number };
}
export type NoArgs = Record<string, never>;

export interface AppInfo {
  version: string;
  client: string;
  server: string;
  device: string;
}

export interface PetPrefs {
  on: boolean;
  top: boolean;
  size: number;
  paused: boolean;
}

// The update part's state as update_state, update_check and "update-ready" give it.
export interface UpdateStatus {
  current: string;
  build?: string;
  downloading?: boolean;
  ready?: string | null;
  notes?: string;
  silent?: boolean;
}

// A link waiting for the main page and its age in seconds.
export type PendingLink = [link: string, age: number];

// `null`: the command answers nothing of use. `unknown`: what it answers is
// read by its caller, or it has no body in this version.
export interface AppCommands {
  app_info: { args: NoArgs; answer: AppInfo };
  apple_link: { args: { path: string }; answer: unknown };
  apple_login: { args: { referral?: string | null; invite?: string | null }; answer: unknown };
  dictate_start: { args: NoArgs; answer: unknown };
  dictate_stop: { args: NoArgs; answer: unknown };
  file_open: { args: { path: string; project?: string | null }; answer: unknown };
  file_reveal: { args: { path: string }; answer: null };
  file_save: { args: { path: string; project?: string | null; zip?: boolean | null }; answer: unknown };
  folder_pick: { args: NoArgs; answer: unknown };
  github_auth: { args: { url: string }; answer: unknown };
  github_link: { args: { path: string }; answer: unknown };
  github_login: { args: { referral?: string | null }; answer: unknown };
  grab_screen: { args: NoArgs; answer: unknown };
  hand_device: { args: NoArgs; answer: unknown };
  hand_state: { args: NoArgs; answer: { status?: string; [key: string]: unknown } };
  link_take: { args: NoArgs; answer: unknown };
  local_chats: { args: { request: Record<string, unknown> }; answer: unknown };
  mail_auth: { args: { url: string }; answer: unknown };
  mail_command: { args: { request: Record<string, unknown> }; answer: unknown };
  main_watching: { args: NoArgs; answer: unknown };
  notify: {
    args: {
      title: string;
      body: string;
      project?: string | null;
      need?: string | null;
      decide?: boolean | null;
      expires?: number | null;
    };
    answer: null;
  };
  notify_clear: { args: { need?: string | null }; answer: null };
  open_external: { args: { url: string }; answer: null };
  pet_debug: { args: NoArgs; answer: unknown };
  pet_detach: { args: { x: number; y: number }; answer: unknown };
  pet_hero: { args: { rect?: Rect | null }; answer: unknown };
  pet_home: { args: NoArgs; answer: unknown };
  pet_layout: { args: { size?: Size | null; solid: Rect[] }; answer: unknown };
  pet_mark: { args: { rect?: Rect | null }; answer: unknown };
  pet_menu: { args: { waiting: number }; answer: unknown };
  pet_prefs: { args: NoArgs; answer: PetPrefs };
  pet_prefs_set: { args: { prefs: Record<string, unknown> }; answer: unknown };
  pet_showing: { args: NoArgs; answer: boolean };
  pet_status: { args: { signedIn: boolean }; answer: unknown };
  quit_app: { args: { force?: boolean | null }; answer: unknown };
  server_get: { args: NoArgs; answer: string };
  server_set: { args: { url: string }; answer: string };
  session_clear: { args: NoArgs; answer: null };
  set_quit_guard: { args: { reason?: string | null }; answer: unknown };
  set_tray_badge: { args: { waiting: number; working: boolean }; answer: unknown };
  show_main_window: { args: NoArgs; answer: null };
  stream_close: { args: { id: number }; answer: null };
  stream_open: { args: { path: string; channel: ChannelRef }; answer: number };
  talk_hold_set: { args: { on: boolean }; answer: null };
  text_scale: { args: NoArgs; answer: number };
  update_check: { args: NoArgs; answer: UpdateStatus };
  update_install: { args: { force?: boolean | null }; answer: boolean };
  update_state: { args: NoArgs; answer: UpdateStatus };
  web_close: { args: NoArgs; answer: unknown };
  web_nav: { args: { action: string }; answer: unknown };
  web_open: { args: { url: string; rect: PanelRect }; answer: unknown };
  web_place: { args: { rect: PanelRect }; answer: unknown };
  web_show: { args: { on: boolean }; answer: unknown };
  window_ready: { args: { signedIn: boolean }; answer: null };
}

// The framework's own commands that pages call, answered before the program's table.
export interface FrameworkCommands {
  "plugin:path|resolve_directory": { args: { directory: string }; answer: string };
  "plugin:autostart|is_enabled": { args: NoArgs; answer: boolean };
  "plugin:autostart|enable": { args: NoArgs; answer: null };
  "plugin:autostart|disable": { args: NoArgs; answer: null };
  "plugin:window|is_maximized": { args: NoArgs; answer: boolean };
  "plugin:window|minimize": { args: NoArgs; answer: null };
  "plugin:window|toggle_maximize": { args: NoArgs; answer: null };
  "plugin:window|close": { args: NoArgs; answer: null };
}

export type Commands = AppCommands & FrameworkCommands;
export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandAnswer<K extends CommandName> = Commands[K]["answer"];

// The bridge as it was when the page loaded.
const bridge = internals();
export const inApp: boolean = bridge !== undefined;

// Inside the program: the command. In a browser: rejects.
export function invoke<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandAnswer<K>> {
  if (!bridge) return Promise.reject(new Error("not running inside Tovix"));
  return bridge.invoke(name, args) as Promise<CommandAnswer<K>>;
}

// Inside the program: the command. In a browser: the fallback, without calling anything.
export function command<K extends CommandName, F = CommandAnswer<K>>(
  name: K,
  args: CommandArgs<K>,
  fallback?: F,
): Promise<CommandAnswer<K> | F> {
  if (!inApp) return Promise.resolve(fallback as F);
  return invoke(name, args);
}
