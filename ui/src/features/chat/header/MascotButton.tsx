// The chat header's mascot: a click opens the assistant's own chat after a short
// opening animation; dragged out of the window it asks the program to become
// the desktop pet. In the app it tells the program where it sits, so that the
// pet can be dropped back onto it.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { inApp, invoke } from "../../../bridge/commands";
import { listen } from "../../../bridge/framework";
import { errorMessage, Logo, showToast } from "../../../kit";
import { mascotLabel, mascotTooltip, type Badge } from "./badge";

export const OPEN_MS = 180;
export const LANDING_MS = 500;
export const DRAG_PX = 4;
export const MARK_PX = 87;

// The mascot's face until its animated renderer takes this place.
export function PiboMark({ size = MARK_PX }: { size?: number }) {
  return (
    <span className="pibo-mark" style={{ width: size, height: size }} aria-hidden="true">
      <Logo size={0.62 * size} />
    </span>
  );
}

// Whether a point of the page (CSS pixels) lies outside the window's viewport.
export function outsideWindow(x: number, y: number, width: number, height: number): boolean {
  return x < 0 || y < 0 || x >= width || y >= height;
}

const reducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

interface Drag {
  pointer: number;
  x: number;
  y: number;
  moved: boolean;
}

export function MascotButton({ badge, onOpen }: { badge: Badge; onOpen: () => void }) {
  const ref = useRef<HTMLButtonElement>(null);
  const drag = useRef<Drag | null>(null);
  const dragged = useRef(false);
  const [offset, setOffset] = useState<{ dx: number; dy: number } | null>(null);
  const [opening, setOpening] = useState(false);
  const [landing, setLanding] = useState(false);

  // Where the program drops the pet back: reported on mount and each resize, withdrawn on unmount.
  useEffect(() => {
    if (!inApp) return;
    const report = () => {
      const r = ref.current?.getBoundingClientRect();
      if (r) invoke("pet_hero", { rect: [r.left, r.top, r.width, r.height] }).catch(() => undefined);
    };
    report();
    window.addEventListener("resize", report);
    return () => {
      window.removeEventListener("resize", report);
      invoke("pet_hero", { rect: null }).catch(() => undefined);
    };
  }, []);

  // The pet came home: the landing plays once.
  useEffect(() => {
    if (!inApp) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const stop = listen("pet-docked", () => {
      clearTimeout(timer);
      setLanding(true);
      timer = setTimeout(() => setLanding(false), LANDING_MS);
    }).catch(() => () => undefined);
    return () => {
      clearTimeout(timer);
      void stop.then((f) => f());
    };
  }, []);

  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const open = () => {
    if (dragged.current) {
      dragged.current = false;
      return;
    }
    if (reducedMotion()) {
      onOpen();
      return;
    }
    setOpening(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      setOpening(false);
      onOpen();
    }, OPEN_MS);
  };

  const onPointerDown = (e: ReactPointerEvent<HTMLButtonElement>) => {
    if (e.button !== 0) return;
    drag.current = { pointer: e.pointerId, x: e.clientX, y: e.clientY, moved: false };
    dragged.current = false;
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    if (!d.moved && Math.hypot(dx, dy) <= DRAG_PX) return;
    d.moved = true;
    setOffset({ dx, dy });
  };
  const finish = (e: ReactPointerEvent<HTMLButtonElement>, released: boolean) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    drag.current = null;
    setOffset(null);
    if (!d.moved) return;
    // The click that follows a drag does not open the chat.
    dragged.current = true;
    if (!released || !outsideWindow(e.clientX, e.clientY, window.innerWidth, window.innerHeight)) return;
    invoke("pet_detach", { x: e.screenX, y: e.screenY }).catch((err: unknown) =>
      showToast(`没变成桌宠：${errorMessage(err)}`),
    );
  };

  const classes = ["mascot-btn", "ring", opening && "opening", landing && "landing", offset && "dragging"];
  return (
    <button
      ref={ref}
      type="button"
      className={classes.filter(Boolean).join(" ")}
      aria-label={mascotLabel(badge)}
      title={mascotTooltip(inApp)}
      aria-keyshortcuts="Control+Shift+A"
      onClick={open}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={(e) => finish(e, true)}
      onPointerCancel={(e) => finish(e, false)}
      style={offset ? { transform: `translate(${offset.dx}px, ${offset.dy}px) scale(0.85)` } : undefined}
    >
      <PiboMark />
      {badge.text !== null && (
        <span className={badge.text === "!" ? "mascot-badge alert" : "mascot-badge"} aria-hidden="true">
          {badge.text}
        </span>
      )}
    </button>
  );
}
