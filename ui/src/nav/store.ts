// The navigation store: the single record of where the user is in the main
// window, with a back and forward history. Pages read it through `useNav`
// and change it only through its actions.

export type Rail =
  | "projects"
  | "mail"
  | "org"
  | "board"
  | "schedules"
  | "health"
  | "skills"
  | "connections"
  | "devices"
  | "memory"
  | "account"
  | "settings";

export const RAIL_LABELS: Readonly<Record<Rail, string>> = {
  projects: "文件夹",
  mail: "邮箱",
  org: "组织",
  board: "总看板",
  schedules: "定时计划",
  health: "身体",
  skills: "技能",
  connections: "连接",
  devices: "设备",
  memory: "记忆",
  account: "账号",
  settings: "设置",
};

export interface NavState {
  rail: Rail | null;
  page: "home" | "chat";
  projectId: string | null;
  chatId: string | null;
  focus: unknown;
  panel: string | null;
  parked: Readonly<Record<string, readonly string[]>>;
  stageFocus: unknown;
  rightCollapsed: boolean;
  composingNewChat: boolean;
  drafting: boolean;
  collapsed: boolean;
  stage: string | null;
  boardStart: unknown;
  deskHistory: boolean;
}

const HISTORY_FIELDS = ["rail", "page", "projectId", "chatId", "stage", "composingNewChat", "boardStart"] as const;
export type HistoryEntry = Pick<NavState, (typeof HISTORY_FIELDS)[number]>;

export const BACK_LIMIT = 30;

export const KEY_FOLDER = "tovix.chat";
export const KEY_CHAT = "tovix.thread";
export const KEY_COLLAPSED = "tovix.sidebarCollapsed";
export const KEY_RIGHT_COLLAPSED = "tovix.rightCollapsed";

export type NavChange = Partial<NavState> | ((state: NavState) => Partial<NavState>);
export type NavMode = "push" | "history";

// Local storage that never throws (a refused or full storage is ignored).
export interface KeyStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
}

export function browserStorage(): KeyStore {
  const ls = (): Storage | undefined => {
    try {
      return typeof localStorage === "undefined" ? undefined : localStorage;
    } catch {
      return undefined;
    }
  };
  return {
    get: (k) => {
      try {
        return ls()?.getItem(k) ?? null;
      } catch {
        return null;
      }
    },
    set: (k, v) => {
      try {
        ls()?.setItem(k, v);
      } catch {
        // ignored
      }
    },
    remove: (k) => {
      try {
        ls()?.removeItem(k);
      } catch {
        // ignored
      }
    },
  };
}

const RAILS = new Set(Object.keys(RAIL_LABELS));

// The state at load: the stored keys, then the address's parameters.
export function initialNavState(store: KeyStore, search: string): NavState {
  const folder = store.get(KEY_FOLDER) || null;
  const state: NavState = {
    rail: null,
    page: folder ? "chat" : "home",
    projectId: folder,
    chatId: store.get(KEY_CHAT) || null,
    focus: null,
    panel: null,
    parked: {},
    stageFocus: null,
    rightCollapsed: store.get(KEY_RIGHT_COLLAPSED) === "1",
    composingNewChat: false,
    drafting: false,
    collapsed: store.get(KEY_COLLAPSED) === "1",
    stage: null,
    boardStart: null,
    deskHistory: false,
  };
  const q = new URLSearchParams(search);
  const rail = q.get("rail");
  if (rail && RAILS.has(rail)) state.rail = rail as Rail;
  const project = q.get("project");
  if (project) {
    state.projectId = project;
    state.chatId = q.get("chat") || null;
    state.page = q.get("page") === "home" ? "home" : "chat";
  }
  const panel = q.get("panel");
  if (panel) state.panel = panel;
  if (q.has("collapsed")) state.collapsed = q.get("collapsed") === "1";
  const stage = q.get("stage");
  if (stage) state.stage = stage;
  if (q.has("new")) {
    state.composingNewChat = true;
    state.page = "chat";
    state.projectId = null;
  }
  return state;
}

function entryOf(s: NavState): HistoryEntry {
  return {
    rail: s.rail,
    page: s.page,
    projectId: s.projectId,
    chatId: s.chatId,
    stage: s.stage,
    composingNewChat: s.composingNewChat,
    boardStart: s.boardStart,
  };
}

function sameEntry(a: HistoryEntry, b: HistoryEntry): boolean {
  return HISTORY_FIELDS.every((f) => Object.is(a[f], b[f]));
}

export type Navigation = ReturnType<typeof createNavigation>;

export function createNavigation(store: KeyStore, search: string) {
  let state = initialNavState(store, search);
  let back: HistoryEntry[] = [];
  let forward: HistoryEntry[] = [];
  let deskProject: string | null = null;
  const subscribers = new Set<() => void>();

  function persist(prev: NavState, next: NavState): void {
    const text = (key: string, value: string | null) => (value ? store.set(key, value) : store.remove(key));
    const flag = (key: string, on: boolean) => (on ? store.set(key, "1") : store.remove(key));
    if (next.projectId !== prev.projectId) text(KEY_FOLDER, next.projectId);
    if (next.chatId !== prev.chatId) text(KEY_CHAT, next.chatId);
    if (next.collapsed !== prev.collapsed) flag(KEY_COLLAPSED, next.collapsed);
    if (next.rightCollapsed !== prev.rightCollapsed) flag(KEY_RIGHT_COLLAPSED, next.rightCollapsed);
  }

  function navigate(change: NavChange, mode: NavMode = "push"): void {
    const prev = state;
    const next: NavState = { ...prev, ...(typeof change === "function" ? change(prev) : change) };
    if (next.deskHistory && (next.projectId !== deskProject || next.stage === "tovix" || next.composingNewChat)) {
      next.deskHistory = false;
    }
    persist(prev, next);
    if (next.panel && next.projectId) {
      const list = next.parked[next.projectId];
      if (list?.includes(next.panel)) {
        next.parked = { ...next.parked, [next.projectId]: list.filter((p) => p !== next.panel) };
      }
    }
    if (mode === "push") {
      const from = entryOf(prev);
      const bareHome = prev.rail === null && prev.projectId === null;
      if (!bareHome && !sameEntry(from, entryOf(next))) {
        back = [...back, from].slice(-BACK_LIMIT);
        forward = [];
      }
    }
    state = next;
    for (const fn of [...subscribers]) fn();
  }

  const opened = { focus: null, composingNewChat: false, drafting: false, stage: null } as const;

  function assistant(folder: string): void {
    navigate({
      rail: null,
      page: "chat",
      projectId: folder,
      chatId: null,
      focus: null,
      composingNewChat: false,
      drafting: false,
      stage: "tovix",
      panel: null,
    });
  }

  function travel(
    from: HistoryEntry[],
    to: HistoryEntry[],
  ): [HistoryEntry[], HistoryEntry[], HistoryEntry | undefined] {
    if (from.length === 0) return [from, to, undefined];
    return [from.slice(0, -1), [...to, entryOf(state)], from[from.length - 1]];
  }

  const actions = {
    rail(key: Rail): void {
      navigate((s) => ({ rail: key, stage: key === "health" && s.stage === "body" ? "body" : null, boardStart: null }));
    },
    board(start: unknown = null): void {
      navigate({ rail: "board", stage: null, boardStart: start });
    },
    chats(): void {
      navigate((s) => ({ rail: null, stage: null, page: s.projectId ? "chat" : "home" }));
    },
    home(): void {
      navigate({ rail: null, page: "home", projectId: null, chatId: null, ...opened });
    },
    chat(folder: string, chat: string | null = null, focus: unknown = null): void {
      if (folder === deskProject && chat === null) {
        assistant(folder);
        return;
      }
      navigate({ rail: null, page: "chat", projectId: folder, chatId: chat, ...opened, focus });
    },
    newChat(): void {
      navigate({ rail: null, page: "chat", projectId: null, chatId: null, ...opened, composingNewChat: true });
    },
    draft(flag: boolean): void {
      navigate({ drafting: flag });
    },
    toggleSidebar(): void {
      navigate((s) => ({ collapsed: !s.collapsed }));
    },
    openPanel(panel: string): void {
      navigate({ panel, rightCollapsed: false });
    },
    closePanel(): void {
      navigate((s) => {
        if (!s.panel || s.panel === "takeover" || !s.projectId) return { panel: null };
        const list = (s.parked[s.projectId] ?? []).filter((p) => p !== s.panel);
        return { panel: null, parked: { ...s.parked, [s.projectId]: [s.panel, ...list] } };
      });
    },
    stage(value: string | null): void {
      navigate({ stage: value });
    },
    assistant,
    assistantHistory(folder: string): void {
      navigate({
        rail: null,
        page: "chat",
        projectId: folder,
        chatId: null,
        focus: null,
        composingNewChat: false,
        drafting: false,
        stage: null,
        panel: null,
        deskHistory: true,
      });
    },
    back(): void {
      const [b, f, entry] = travel(back, forward);
      if (!entry) return;
      back = b;
      forward = f;
      navigate({ ...entry, focus: null, drafting: false }, "history");
    },
    forward(): void {
      const [f, b, entry] = travel(forward, back);
      if (!entry) return;
      forward = f;
      back = b.slice(-BACK_LIMIT);
      navigate({ ...entry, focus: null, drafting: false }, "history");
    },
  };

  function resetNavigation(): void {
    store.remove(KEY_FOLDER);
    store.remove(KEY_CHAT);
    navigate(
      {
        rail: null,
        page: "home",
        projectId: null,
        chatId: null,
        focus: null,
        panel: null,
        parked: {},
        stageFocus: null,
        composingNewChat: false,
        drafting: false,
        stage: null,
      },
      "history",
    );
    back = [];
    forward = [];
    for (const fn of [...subscribers]) fn();
  }

  return {
    getState: (): NavState => state,
    canGo: () => ({ back: back.length > 0, forward: forward.length > 0 }),
    subscribe(fn: () => void): () => void {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    navigate,
    actions,
    resetNavigation,
    setDeskProject(id: string | null): void {
      deskProject = id;
    },
    deskProject: () => deskProject,
  };
}
