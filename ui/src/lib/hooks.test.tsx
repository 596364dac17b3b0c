import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { LoadingLine, useBusyRunner, usePathFetch, type BusyRunner, type PathFetch, type PathGetter } from "./hooks";
import { checkColour, firstLetter, apiPath, jsonRequest } from "./text";
import { pickNextWaiting } from "./nextWaiting";

afterEach(cleanup);

function deferredGetter() {
  const calls: { path: string; signal: AbortSignal; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] =
    [];
  const get: PathGetter = <T,>(path: string, signal: AbortSignal) =>
    new Promise<T>((resolve, reject) => calls.push({ path, signal, resolve: resolve as (v: unknown) => void, reject }));
  return { get, calls };
}

describe("path fetch", () => {
  it("a new path aborts the old request; its late answer is ignored", async () => {
    const g = deferredGetter();
    let state: PathFetch<string> | undefined;
    function P({ path }: { path: string | null }) {
      state = usePathFetch<string>(path, g.get);
      return null;
    }
    const { rerender } = render(<P path="/a" />);
    expect(state!.loading).toBe(true);
    rerender(<P path="/b" />);
    expect(g.calls[0].signal.aborted).toBe(true);
    await act(async () => g.calls[0].resolve("old"));
    expect(state!.data).toBeUndefined();
    await act(async () => g.calls[1].resolve("new"));
    expect([state!.data, state!.loading, state!.error]).toEqual(["new", false, null]);
  });

  it("refetch keeps the data, reload drops it first; errors give their message", async () => {
    const g = deferredGetter();
    let state: PathFetch<string> | undefined;
    function P() {
      state = usePathFetch<string>("/a", g.get);
      return null;
    }
    render(<P />);
    await act(async () => g.calls[0].resolve("one"));
    act(() => state!.refetch());
    expect([state!.data, state!.loading]).toEqual(["one", true]);
    await act(async () => g.calls[1].reject({ status: 500, message: "服务器出错了" }));
    expect([state!.data, state!.error]).toEqual(["one", "服务器出错了"]);
    act(() => state!.reload());
    expect([state!.data, state!.loading, state!.error]).toEqual([undefined, true, null]);
  });

  it("no path fetches nothing", () => {
    const get = vi.fn();
    function P() {
      usePathFetch(null, get);
      return null;
    }
    render(<P />);
    expect(get).not.toHaveBeenCalled();
  });
});

describe("busy runner", () => {
  it("runs one action at a time and reports failures", async () => {
    let runner: BusyRunner | undefined;
    function R() {
      runner = useBusyRunner();
      return null;
    }
    render(<R />);
    let finish: () => void = () => {};
    let first: Promise<boolean> | undefined;
    act(() => {
      first = runner!.run(() => new Promise<void>((r) => (finish = r)));
    });
    expect(runner!.busy).toBe(true);
    await expect(runner!.run(() => {})).resolves.toBe(false);
    await act(async () => finish());
    await expect(first!).resolves.toBe(true);
    expect(runner!.busy).toBe(false);
    let failed: boolean | undefined;
    await act(async () => {
      failed = await runner!.run(async () => {
        throw new Error("没存上");
      });
    });
    expect([failed, runner!.error]).toEqual([false, "没存上"]);
    await act(async () => {
      await runner!.run(async () => {
        throw { status: 0 };
      });
    });
    expect(runner!.error).toBe("[object Object]");
    await act(async () => {
      await runner!.run(async () => {
        throw "";
      });
    });
    expect(runner!.error).toBe("没办成，再试一次");
  });

  it("loading line: error with retry, loading, nothing", () => {
    const retry = vi.fn();
    const { rerender, container } = render(<LoadingLine error="断了" onRetry={retry} />);
    expect(screen.getByRole("alert").textContent).toContain("断了");
    screen.getByRole("button", { name: "重试" }).click();
    expect(retry).toHaveBeenCalledOnce();
    rerender(<LoadingLine loading />);
    expect(container.textContent).toBe("正在读取…");
    rerender(<LoadingLine />);
    expect(container.textContent).toBe("");
  });
});

describe("small helpers", () => {
  it.each([
    ["#12abEF", "#12abEF"],
    ["#12abE", "#525252"],
    ["red", "#525252"],
    ["#12abEF00", "#525252"],
    [null, "#525252"],
  ])("colour %j → %s", (v, want) => expect(checkColour(v)).toBe(want));

  it("first letters and path pieces", () => {
    expect([firstLetter("Ann"), firstLetter(""), firstLetter("👩‍👩‍👧 family"), firstLetter("é́x")]).toEqual([
      "A",
      "?",
      "👩‍👩‍👧",
      "é́",
    ]);
    expect(apiPath`/space/projects/${"a/b?c"}/files/${"../x"}`).toBe("/space/projects/a%2Fb%3Fc/files/..%2Fx");
    expect(jsonRequest({ a: 1 })).toEqual({
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: '{"a":1}',
    });
    expect(jsonRequest({}, "PATCH").method).toBe("PATCH");
  });

  it("next waiting item skips the handled one and those on hold", () => {
    const waiting = [{ id: "a" }, { id: "b" }, { id: "c" }, { id: "d" }];
    expect(pickNextWaiting(waiting, "b", "b", (id) => id === "c")?.id).toBe("d");
    expect(pickNextWaiting(waiting, "d", "d", () => false)?.id).toBe("a");
    expect(pickNextWaiting([{ id: "a" }], "a", "a", () => false)).toBeNull();
    expect(pickNextWaiting(waiting, null, "x", (id) => id !== "c")?.id).toBe("c");
  });
});
