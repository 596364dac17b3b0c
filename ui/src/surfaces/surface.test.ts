import { describe, expect, it } from "vitest";
import { surfaceFromHash } from "./surface";

describe("surfaceFromHash", () => {
  it.each([
    ["", "main", "main"],
    ["#", "main", "main"],
    ["#tray", "tray", "tray"],
    ["#tray?x=1", "tray", "tray"],
    ["#petx", "pet", "petx"],
    ["#petfoo?a=b", "pet", "petfoo"],
    ["#settings?x", "main", "settings"],
    ["#?x=1", "main", "main"],
    ["#Tray", "main", "Tray"],
  ])("%s draws %s with surface %s", (hash, surface, attribute) => {
    expect(surfaceFromHash(hash)).toEqual({ surface, attribute });
  });
});
