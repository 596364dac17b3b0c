// Time zones as the pages show them: "<zone id>（<offset>）" with the offset
// written UTC±h[:mm] and a true minus sign, and the zones offered to pick from.

// The zones offered after the saved one and this computer's own.
export const ZONES: readonly string[] = [
  "Asia/Shanghai",
  "Asia/Hong_Kong",
  "Asia/Taipei",
  "Asia/Tokyo",
  "Asia/Seoul",
  "Asia/Singapore",
  "Asia/Bangkok",
  "Asia/Kolkata",
  "Asia/Dubai",
  "Europe/London",
  "Europe/Paris",
  "Europe/Berlin",
  "Europe/Moscow",
  "America/New_York",
  "America/Chicago",
  "America/Denver",
  "America/Los_Angeles",
  "America/Toronto",
  "America/Vancouver",
  "America/Sao_Paulo",
  "Australia/Sydney",
  "Australia/Melbourne",
  "Pacific/Auckland",
];

// This computer's zone, "UTC" when the formatter does not say.
export function localZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

// The zone's offset at `at` ("UTC+8", "UTC+5:30", "UTC−5", "UTC+0"), or null
// for a zone the formatter does not know.
export function zoneOffset(zone: string, at: Date = new Date()): string | null {
  let name: string | undefined;
  try {
    name = new Intl.DateTimeFormat("en-US", { timeZone: zone, timeZoneName: "shortOffset" })
      .formatToParts(at)
      .find((p) => p.type === "timeZoneName")?.value;
  } catch {
    return null;
  }
  if (!name) return null;
  const utc = name.replace(/^GMT/, "UTC");
  return (utc === "UTC" ? "UTC+0" : utc).replace(/-/g, "\u2212");
}

export function zoneLabel(zone: string, at?: Date): string {
  const offset = zoneOffset(zone, at);
  return offset ? `${zone}（${offset}）` : zone;
}

// The zones of the menu after its first item: the saved one, this computer's
// and the fixed list, each once.
export function zoneChoices(saved: string | null | undefined, local: string): string[] {
  return [...new Set([...(saved ? [saved] : []), local, ...ZONES])];
}
