// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { projectVersion, tovixVersion } from "./version.ts";

describe("the program's version", () => {
  it.each([
    ["one line", "cmake_minimum_required(VERSION 3.25)\nproject(tovix VERSION 1.0.9 LANGUAGES C CXX)\n", "1.0.9"],
    ["spread over lines", "project(\n  tovix\n  VERSION 2.10.0\n  LANGUAGES CXX)\n", "2.10.0"],
    ["the version last", "project(tovix VERSION 3.1)", "3.1"],
  ])("reads the project() line written %s", (_name, text, version) => {
    expect(projectVersion(text)).toBe(version);
  });

  it.each([
    ["another project", "project(other VERSION 1.0.0)"],
    ["no version", "project(tovix LANGUAGES CXX)"],
    ["a commented line", "# project(tovix VERSION 1.0.0)"],
  ])("refuses %s", (_name, text) => {
    expect(() => projectVersion(text)).toThrow(/project\(tovix VERSION/);
  });

  it("takes the build's TOVIX_VERSION first, else the top CMakeLists.txt", () => {
    expect(tovixVersion({ TOVIX_VERSION: "9.8.7" })).toBe("9.8.7");
    const top = readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8");
    expect(tovixVersion({})).toBe(projectVersion(top));
    expect(__TOVIX_VERSION__).toBe(tovixVersion());
  });
});
