// The web panel's address bar: typed text → the address to open.

// The search page used for anything that is not an address; the text goes in `wd`.
export const SEARCH_ADDRESS = "https://www.baidu.com/s";

export function isLoopbackHost(host: string): boolean {
  let h = host.toLowerCase();
  if (h.startsWith("[") && h.endsWith("]")) h = h.slice(1, -1);
  h = h.replace(/\.+$/, "");
  if (h === "localhost" || h.endsWith(".localhost") || h === "::1") return true;
  const parts = h.split(".");
  return parts.length === 4 && parts.every((p) => /^\d{1,3}$/.test(p) && Number(p) <= 255) && parts[0] === "127";
}

function parses(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

export function webAddress(typed: string, search = SEARCH_ADDRESS): string | null {
  const text = typed.trim();
  if (!text) return null;
  if (/^https?:\/\//i.test(text)) return parses(text) ? text : null;
  if (!/\s/.test(text) && (text.includes(".") || text.toLowerCase().startsWith("localhost"))) {
    const url = parses(`http://${text}`);
    if (url && url.hostname) return isLoopbackHost(url.hostname) ? `http://${text}` : `https://${text}`;
  }
  return `${search}?wd=${encodeURIComponent(text)}`;
}
