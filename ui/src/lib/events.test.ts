import { describe, expect, it, vi } from "vitest";
import { emit, on } from "./events";

describe("page events", () => {
  it("hands each listener of a name its payload, and only listeners of that name", () => {
    const says = [vi.fn(), vi.fn()];
    const stops = vi.fn();
    const offs = [...says.map((fn) => on("say", fn)), on("stop", stops)];
    emit("say", "你好");
    emit("attach", { files: [new File(["x"], "a.txt")] });
    for (const fn of says) expect(fn.mock.calls).toEqual([["你好"]]);
    expect(stops).not.toHaveBeenCalled();
    emit("stop");
    expect(stops).toHaveBeenCalledTimes(1);
    for (const off of offs) off();
  });

  it("stops calling a listener once unsubscribed, leaving the others", () => {
    const kept = vi.fn();
    const dropped = vi.fn();
    const offKept = on("speak", kept);
    const offDropped = on("speak", dropped);
    emit("speak", true);
    offDropped();
    offDropped();
    emit("speak", false);
    expect(kept.mock.calls).toEqual([[true], [false]]);
    expect(dropped.mock.calls).toEqual([[true]]);
    offKept();
  });

  it("goes over the window under the program's prefix, so the same subscription serves both", () => {
    const seen: string[] = [];
    const raw = (e: Event) => seen.push(`${e.type}:${String((e as CustomEvent).detail)}`);
    window.addEventListener("tovix:calling", raw);
    const off = on("calling", (c) => seen.push(`on:${c}`));
    emit("calling", true);
    window.removeEventListener("tovix:calling", raw);
    off();
    emit("calling", false);
    expect(seen).toEqual(["tovix:calling:true", "on:true"]);
  });
});
