// The host of one live-interface block: compiles it as the reply streams in,
// draws its tree (each node in its own crash boundary), a skeleton while the
// author's root is still coming, or the fallback panel when it cannot be drawn.
import {
  Component,
  useEffect,
  useLayoutEffect,
  useReducer,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from "react";
import { useQuery } from "@tanstack/react-query";
import { profileQuery } from "../../../api";
import { C, zone_offset, type BlockError } from "../core";
import { evaluatorEngine, type Engine, type UiNode } from "./engine";
import { openTarget, HostSession, type ActionRecord } from "./session";
import { H, NARROW_PX } from "./texts";
import "./host.css";

export interface RendererContext {
  narrow: boolean;
  stage: boolean;
  project: string | null;
  tz: string | undefined;
  render: (node: UiNode) => ReactNode;
  set: (node: UiNode, prop: string, value: unknown) => void;
  fire: (node: UiNode, prop: string, event?: unknown) => void;
  auto: (node: UiNode, prop: string) => void;
  doing: (node: UiNode) => ActionRecord | null;
  open: (target: string) => void;
}

export type Renderer = (node: UiNode, ctx: RendererContext) => ReactNode;

export interface BlockHostProps {
  source: string;
  closed: boolean;
  final?: boolean;
  saved?: Record<string, unknown> | null;
  acted?: Record<string, unknown> | null;
  tz?: string;
  seq: number | null;
  index: number;
  project: string | null;
  chat: string | null;
  stage?: boolean;
  onAsk?: (text: string, values: Record<string, unknown>) => void;
  engine?: Engine<unknown>;
  renderers?: Readonly<Record<string, Renderer>>;
}

let blockRenderers: Readonly<Record<string, Renderer>> = {};

// The renderers of block types the page draws; a type without one shows which type it is.
export function setBlockRenderers(renderers: Readonly<Record<string, Renderer>>): void {
  blockRenderers = renderers;
}

// The computer's current offset from UTC as "+HH:MM".
export function fixedOffset(date = new Date()): string {
  const minutes = -date.getTimezoneOffset();
  const abs = Math.abs(minutes);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${minutes < 0 ? "-" : "+"}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
}

// The profile's zone when the function library knows it, else the computer's offset.
export function blockZone(profileZone: unknown, date = new Date()): string {
  if (typeof profileZone === "string" && profileZone) {
    try {
      zone_offset(profileZone);
      return profileZone;
    } catch {
      // not one the library accepts
    }
  }
  return fixedOffset(date);
}

export function FallbackPanel({
  reason,
  errors,
  source,
  fallback,
}: {
  reason?: string;
  errors?: readonly BlockError[];
  source?: string;
  fallback?: string | null;
}) {
  if (!reason && !errors?.length && !source) return <p className="aui-broken-line">{H.notDrawn}</p>;
  return (
    <div className="aui-failed">
      {fallback && <p className="aui-fallback">{fallback}</p>}
      <details className="aui-broken">
        <summary>{H.notDrawn}</summary>
        {reason && <p className="aui-reason">{reason}</p>}
        {errors && errors.length > 0 && (
          <ul className="aui-errors">
            {errors.map((e, k) => (
              <li key={k}>{H.line(e.line, e.message)}</li>
            ))}
          </ul>
        )}
        {source && <pre className="aui-source">{source}</pre>}
      </details>
    </div>
  );
}

export function Skeleton() {
  return (
    <div className="aui-skel" role="status" aria-busy="true" aria-label={H.generating}>
      <span />
      <span />
      <span />
    </div>
  );
}

interface BoundaryProps {
  node: UiNode;
  onCrash: (node: UiNode, message: string) => void;
  children: ReactNode;
}

// Draws the bare fallback panel when its node's renderer throws, and tries again when the node changes.
class CrashBoundary extends Component<BoundaryProps, { failed: boolean; node: UiNode }> {
  constructor(props: BoundaryProps) {
    super(props);
    this.state = { failed: false, node: props.node };
  }
  static getDerivedStateFromProps(props: BoundaryProps, state: { node: UiNode }) {
    return props.node !== state.node ? { failed: false, node: props.node } : null;
  }
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    this.props.onCrash(this.props.node, error instanceof Error ? error.message : String(error));
  }
  render() {
    return this.state.failed ? <FallbackPanel /> : this.props.children;
  }
}

function useWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(() => (typeof window !== "undefined" ? window.innerWidth : 1024));
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const watcher = new ResizeObserver((entries) => {
      const w = entries[0]?.contentRect.width;
      if (typeof w === "number" && w > 0) setWidth(w);
    });
    watcher.observe(el);
    return () => watcher.disconnect();
  }, [ref]);
  return width;
}

export function BlockHost(props: BlockHostProps) {
  const engine = props.engine ?? (evaluatorEngine as Engine<unknown>);
  const renderers = props.renderers ?? blockRenderers;
  const final = props.final ?? props.closed;
  const profile = useQuery({ ...profileQuery(), enabled: props.tz === undefined }).data;
  const tz = props.tz ?? blockZone(profile?.timezone);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [session] = useState(() => new HostSession<unknown>(engine, redraw));
  session.place = { seq: props.seq, index: props.index, project: props.project, chat: props.chat, onAsk: props.onAsk };
  const program = session.compile(props.source, final, tz, props.saved ?? null);
  const box = useRef<HTMLDivElement>(null);
  const narrow = useWidth(box) < NARROW_PX;

  useEffect(() => {
    session.open();
    return () => session.close();
  }, [session]);
  useEffect(() => session.settle(), [session, program]);
  useEffect(() => session.placeChanged(), [session, props.seq, props.project, props.chat]);
  useEffect(() => session.mergeActed(props.acted ?? null), [session, props.acted]);

  const ctx: RendererContext = {
    narrow,
    stage: props.stage === true,
    project: props.project,
    tz,
    render: (node) => drawNode(node),
    set: (node, prop, value) => session.set(node, prop, value),
    fire: (node, prop, event) => session.fire(node, prop, event ?? null, true),
    auto: (node, prop) => session.fire(node, prop, null, false),
    doing: (node) => session.doing(node),
    open: (target) => openTarget(target),
  };
  const crash = (node: UiNode, message: string) => session.crash(node, message);
  function drawNode(node: UiNode): ReactNode {
    const draw = renderers[node.type];
    return (
      <CrashBoundary key={node.id} node={node} onCrash={crash}>
        {node.error ? (
          <FallbackPanel reason={node.error} />
        ) : draw ? (
          <Drawn node={node} ctx={ctx} draw={draw} />
        ) : (
          <FallbackPanel reason={C.unknownBlock(node.type)} />
        )}
      </CrashBoundary>
    );
  }

  const tree = engine.tree(program);
  let body: ReactNode;
  if (tree && tree.type !== "Error") body = drawNode(tree);
  else if (tree || final)
    body = (
      <FallbackPanel
        reason={tree ? (tree.error ?? String(tree.props.text ?? "")) : undefined}
        errors={session.shownErrors()}
        source={props.source}
        fallback={engine.fallback(program)}
      />
    );
  else body = <Skeleton />;
  return (
    <div ref={box} className={`aui ${narrow ? "narrow" : "wide"}${props.stage ? " on-stage" : ""}`}>
      {body}
    </div>
  );
}

// A renderer is called inside its boundary (a throw is caught there, not in the parent).
function Drawn({ node, ctx, draw }: { node: UiNode; ctx: RendererContext; draw: Renderer }) {
  return <>{draw(node, ctx)}</>;
}
