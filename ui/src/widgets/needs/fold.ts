// Long draft bodies fold to their first lines until the user opens them.
export const FOLD_LINES = 6;
export const FOLD_CHARS = 240;

// The shortened text, or null when the whole text is short enough to show.
export function foldedText(text: string): string | null {
  const lines = text.split("\n");
  if (lines.length > FOLD_LINES) return lines.slice(0, FOLD_LINES).join("\n");
  if (text.length > FOLD_CHARS) return `${text.slice(0, FOLD_CHARS)}…`;
  return null;
}
