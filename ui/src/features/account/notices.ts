// The announcements the notice bar may show, and the ids the user closed.

export interface Announcement {
  id: string;
  text: string;
  level?: string;
  link?: string | null;
  startsAt?: number | null;
  endsAt?: number | null;
}

export const CLOSED_KEY = "tovix.closedNotices";

export function readClosed(): string[] {
  try {
    const v: unknown = JSON.parse(localStorage.getItem(CLOSED_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}

export function storeClosed(ids: readonly string[]): void {
  try {
    localStorage.setItem(CLOSED_KEY, JSON.stringify(ids));
  } catch {
    // Closed for this page only.
  }
}

// The first announcement not closed, already started and not yet ended (now in Unix seconds).
export function currentNotice(
  items: readonly Announcement[],
  closed: readonly string[],
  now: number,
): Announcement | null {
  for (const a of items) {
    if (closed.includes(a.id)) continue;
    if (typeof a.startsAt === "number" && a.startsAt > now) continue;
    if (typeof a.endsAt === "number" && a.endsAt <= now) continue;
    return a;
  }
  return null;
}
