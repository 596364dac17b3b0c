import { describe, expect, it } from "vitest";
import { zoneChoices, zoneLabel, ZONES } from "./zones";

describe("time zone labels", () => {
  // Mid-January, so that no zone here keeps summer time except the southern ones.
  const winter = new Date(Date.UTC(2027, 0, 15, 12));
  it("writes the offset as UTC with a true minus sign and half hours", () => {
    const table: [string, string][] = [
      ["Asia/Shanghai", "Asia/Shanghai（UTC+8）"],
      ["Asia/Kolkata", "Asia/Kolkata（UTC+5:30）"],
      ["UTC", "UTC（UTC+0）"],
      ["Europe/London", "Europe/London（UTC+0）"],
      ["America/New_York", "America/New_York（UTC\u22125）"],
      ["Pacific/Auckland", "Pacific/Auckland（UTC+13）"],
      ["Mars/Olympus_Mons", "Mars/Olympus_Mons"],
    ];
    for (const [zone, label] of table) expect(zoneLabel(zone, winter), zone).toBe(label);
    expect(zoneLabel("America/New_York", winter)).not.toContain("-");
  });

  it("offers the saved zone and this computer's first, each zone once", () => {
    expect(zoneChoices("Europe/Paris", "Asia/Shanghai").slice(0, 3)).toEqual([
      "Europe/Paris",
      "Asia/Shanghai",
      "Asia/Hong_Kong",
    ]);
    expect(zoneChoices(null, "Asia/Shanghai")).toEqual([...ZONES]);
    expect(zoneChoices("Africa/Nairobi", "UTC")).toHaveLength(ZONES.length + 2);
  });
});
