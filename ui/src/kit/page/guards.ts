// Page guards: inside the program the windows behave like an application,
// not a browser tab. Each guard only prevents the browser's own action, so
// the page's handlers (its shortcuts among them) still see the events.

const CTRL_KEYS = new Set(["r", "p", "f", "s", "u", "g", "j", "h", "o", "e"]);
const PLAIN_KEYS = new Set(["F5", "F3", "F7", "BrowserBack", "BrowserForward", "BrowserRefresh"]);

function inEditable(target: EventTarget | null): boolean {
  return (
    target instanceof Element &&
    target.closest(
      'input, textarea, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]',
    ) !== null
  );
}

export function isGuardedKey(e: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey">): boolean {
  if (PLAIN_KEYS.has(e.key)) return true;
  if (!e.ctrlKey || e.altKey) return false;
  const letter = e.code.startsWith("Key") ? e.code.slice(3).toLowerCase() : e.key.toLowerCase();
  return CTRL_KEYS.has(letter);
}

let installed = false;

export function installPageGuards(): void {
  if (installed) return;
  installed = true;

  // Bubble phase, so an earlier handler that handled the menu is seen.
  window.addEventListener("contextmenu", (e) => {
    if (e.defaultPrevented || inEditable(e.target)) return;
    const selection = window.getSelection?.();
    if (selection && !selection.isCollapsed && selection.toString() !== "") return;
    e.preventDefault();
  });

  window.addEventListener(
    "keydown",
    (e) => {
      if (isGuardedKey(e)) e.preventDefault();
    },
    true,
  );

  window.addEventListener(
    "wheel",
    (e) => {
      if (e.ctrlKey) e.preventDefault();
    },
    { passive: false, capture: true },
  );

  // Files dragged over the page: no-drop cursor, and a drop opens nothing,
  // unless a page's own handler took it first.
  window.addEventListener("dragover", (e) => {
    if (e.defaultPrevented) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = "none";
  });
  window.addEventListener("drop", (e) => {
    if (!e.defaultPrevented) e.preventDefault();
  });

  // The mouse's back and forward buttons.
  for (const type of ["mousedown", "mouseup", "auxclick"] as const) {
    window.addEventListener(
      type,
      (e) => {
        if (e.button === 3 || e.button === 4) e.preventDefault();
      },
      true,
    );
  }
}
