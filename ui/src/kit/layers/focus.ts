// Focus restore for menus and dialogs: when a layer closes, focus goes back
// to the element that had it when the layer opened, if that element is still
// in the page and nothing else has taken the focus. When the opener sat in a
// menu that has gone meanwhile, focus goes to that menu's own opener.
import { useLayoutEffect, type RefObject } from "react";

// Layer element → the element that had focus when the layer opened.
const openers = new WeakMap<Element, Element | null>();

function focusIsFree(): boolean {
  const a = document.activeElement;
  return !a || a === document.body || !a.isConnected;
}

// The opener a layer that closed in this task handed on: a layer that opens
// in the same task (a dialog opened by a menu item, the menu having closed
// first) takes it as its own opener.
let handedOn: Element | null = null;

export function rememberOpener(layer: Element): () => void {
  let opener: Element | null;
  if (openers.has(layer)) {
    // The same layer registering again (a development double mount) keeps its opener.
    opener = openers.get(layer) ?? null;
  } else {
    const active = document.activeElement;
    opener = active instanceof HTMLElement && active !== document.body && active.isConnected ? active : null;
    if (!opener && handedOn?.isConnected) opener = handedOn;
  }
  const outer = opener?.closest("[data-layer]") ?? null;
  const fallback = outer ? (openers.get(outer) ?? null) : null;
  openers.set(layer, opener);
  return () => {
    handedOn = opener?.isConnected && !(outer && !outer.isConnected) ? opener : fallback;
    // After the current event has finished.
    setTimeout(() => {
      handedOn = null;
      // Still in the page: the layer did not close after all.
      if (layer.isConnected || !focusIsFree()) return;
      const target = opener?.isConnected ? opener : fallback?.isConnected ? fallback : null;
      if (target instanceof HTMLElement) target.focus();
    }, 0);
  };
}

// While `open`, remembers the opener of the layer in `ref` and restores it on close.
export function useFocusReturn(ref: RefObject<Element | null>, open: boolean): void {
  useLayoutEffect(() => {
    if (!open || !ref.current) return;
    return rememberOpener(ref.current);
  }, [open, ref]);
}
