export type Surface = "main" | "tray" | "pet";

// The surface a window draws, chosen by its address's hash ("#tray…", "#pet…"),
// and the value of the root's data-surface attribute: the hash up to its
// first "?", "main" when empty.
export function surfaceFromHash(hash: string): { surface: Surface; attribute: string } {
  const h = hash.startsWith("#") ? hash.slice(1) : hash;
  const surface: Surface = h.startsWith("tray") ? "tray" : h.startsWith("pet") ? "pet" : "main";
  const attribute = h.split("?")[0] || "main";
  return { surface, attribute };
}
