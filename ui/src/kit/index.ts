// The interface kit: theme, shared primitives, layers, toasts, drafts, held
// sends and page guards. Pages import from here.
export * from "./theme/appearance";
export * from "./components/Icon";
export * from "./components/Button";
export * from "./components/marks";
export * from "./components/Skeleton";
export * from "./components/Page";
export * from "./components/Notice";
export * from "./components/fields";
export * from "./components/identity";
export * from "./components/Menu";
export * from "./components/Dialog";
export * from "./components/ToastList";
export * from "./components/CaptionButtons";
export * from "./components/scrollFade";
export * from "./layers/overlay";
export * from "./layers/escape";
export * from "./layers/focus";
export * from "./stores/toasts";
export * from "./stores/drafts";
export * from "./stores/hold";
export * from "./stores/quote";
export * from "./page/approvals";
export * from "./page/storage";
export * from "./page/guards";
export * from "./page/visiblePoll";
