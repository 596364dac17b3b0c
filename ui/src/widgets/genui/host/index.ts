// The block host: draws live-interface blocks of replies and of the stage.
export { BlockHost, blockZone, FallbackPanel, fixedOffset, setBlockRenderers, Skeleton } from "./BlockHost";
export type { BlockHostProps, Renderer, RendererContext } from "./BlockHost";
export { evaluatorEngine, type Effect, type Engine, type QueryResult, type UiNode } from "./engine";
export { actionId, openTarget, type ActionRecord } from "./session";
export { H } from "./texts";
