// A scrolling element's fading edges: --fade-top and --fade-bottom grow with
// the distance scrolled from each edge, up to `max` pixels over 48 px.
import { useEffect, type RefObject } from "react";

export function fadeOf(distance: number, max = 24): number {
  return Math.min(Math.max(0, distance) / 48, 1) * max;
}

export function useScrollFade(ref: RefObject<HTMLElement | null>, max = 24): void {
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const update = () => {
      el.style.setProperty("--fade-top", `${fadeOf(el.scrollTop, max)}px`);
      el.style.setProperty("--fade-bottom", `${fadeOf(el.scrollHeight - el.clientHeight - el.scrollTop, max)}px`);
    };
    update();
    el.addEventListener("scroll", update, { passive: true });
    let watcher: ResizeObserver | undefined;
    if (typeof ResizeObserver === "function") {
      watcher = new ResizeObserver(update);
      watcher.observe(el);
      if (el.firstElementChild) watcher.observe(el.firstElementChild);
    }
    return () => {
      el.removeEventListener("scroll", update);
      watcher?.disconnect();
    };
  }, [ref, max]);
}
