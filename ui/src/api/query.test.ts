import { afterEach, describe, expect, it, vi } from "vitest";
import type { MutationOptions } from "@tanstack/react-query";
import { createQueryClient, mutation, queryClient, runMutation, runPrivateMutation } from "./query";

afterEach(() => {
  queryClient.clear();
  vi.useRealTimers();
});

// A write that answers `reply` or fails with `failure`, with every callback counted.
function counted(keys: readonly (readonly string[])[], failure?: Error) {
  const base = mutation<string, number>(
    (n) => (failure ? Promise.reject(failure) : Promise.resolve(`done ${n}`)),
    keys,
  );
  const calls = { onMutate: vi.fn(), onSuccess: vi.fn(), onError: vi.fn(), onSettled: vi.fn() };
  const options: MutationOptions<string, Error, number> = {
    ...base,
    onMutate: calls.onMutate,
    onSuccess: (...args) => {
      calls.onSuccess(...args);
      return base.onSuccess?.(...args);
    },
    onError: calls.onError,
    onSettled: calls.onSettled,
  };
  return { options, calls };
}

describe("runMutation", () => {
  const cases: [string, Error | undefined, { onSuccess: number; onError: number; stale: boolean }][] = [
    ["a write that succeeds", undefined, { onSuccess: 1, onError: 0, stale: true }],
    ["a write that fails", new Error("没存上"), { onSuccess: 0, onError: 1, stale: false }],
  ];
  it.each(cases)("%s runs each callback once, as a mutation hook would", async (_name, failure, want) => {
    queryClient.setQueryData(["todo"], { items: [] });
    queryClient.setQueryData(["folders", ""], []);
    const { options, calls } = counted([["todo"], ["folders"]], failure);
    const run = runMutation(options, 7);
    if (failure) await expect(run).rejects.toBe(failure);
    else await expect(run).resolves.toBe("done 7");
    expect(calls.onMutate).toHaveBeenCalledTimes(1);
    expect(calls.onMutate.mock.calls[0][0]).toBe(7);
    expect(calls.onSuccess).toHaveBeenCalledTimes(want.onSuccess);
    expect(calls.onError).toHaveBeenCalledTimes(want.onError);
    if (failure) expect(calls.onError.mock.calls[0][0]).toBe(failure);
    expect(calls.onSettled).toHaveBeenCalledTimes(1);
    expect(calls.onSettled.mock.calls[0].slice(0, 3)).toEqual([failure ? undefined : "done 7", failure ?? null, 7]);
    for (const key of [["todo"], ["folders", ""]])
      expect(queryClient.getQueryState(key)?.isInvalidated, key.join("/")).toBe(want.stale);
  });

  it("runs on the client it is given", async () => {
    const other = createQueryClient();
    const { options } = counted([]);
    await runMutation(options, 1, other);
    expect(other.getMutationCache().getAll()).toHaveLength(1);
    expect(queryClient.getMutationCache().getAll()).toHaveLength(0);
  });

  // An observed mutation is never collected; a settled write must not stay for the page's life.
  it("lets a settled write leave the cache after its gcTime", async () => {
    vi.useFakeTimers();
    const cache = queryClient.getMutationCache();
    const { options } = counted([]);
    await runMutation({ ...options, gcTime: 1000 }, 1);
    await expect(
      runMutation({ ...options, gcTime: 1000, mutationFn: () => Promise.reject(new Error("x")) }, 2),
    ).rejects.toThrow("x");
    expect(cache.getAll()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(cache.getAll()).toHaveLength(0);
  });

  it("keeps a private write's variables only until it has settled", async () => {
    vi.useFakeTimers();
    const cache = queryClient.getMutationCache();
    const { options, calls } = counted([]);
    const run = runPrivateMutation(options, 123456);
    expect(cache.getAll().map((m) => m.state.variables)).toEqual([123456]);
    await run;
    await vi.advanceTimersByTimeAsync(0);
    expect(cache.getAll()).toHaveLength(0);
    expect(calls.onSuccess).toHaveBeenCalledTimes(1);
  });
});
