// Writes shown at once: running reads of the key are cancelled, the new value
// goes into the cache, and the old one comes back when the write fails.
import type { MutationOptions, QueryKey } from "@tanstack/react-query";
import { sessionGeneration } from "./http";
import { queryClient } from "./query";

export interface Held<T> {
  old: T | undefined;
  generation: number;
}

export function optimistic<T, V, R = unknown>(spec: {
  key: QueryKey;
  write: (vars: V) => Promise<R>;
  apply: (current: T | undefined, vars: V) => T | undefined;
  // What goes back on failure; the whole old value unless given.
  rollback?: (current: T | undefined, old: T | undefined, vars: V) => T | undefined;
  onSettled?: () => void;
}): MutationOptions<R, Error, V, Held<T>> {
  return {
    mutationFn: spec.write,
    onMutate: async (vars) => {
      const generation = sessionGeneration();
      await queryClient.cancelQueries({ queryKey: spec.key });
      const old = queryClient.getQueryData<T>(spec.key);
      queryClient.setQueryData<T>(spec.key, (current) => spec.apply(current, vars));
      return { old, generation };
    },
    onError: (_error, vars, held) => {
      // A write of an earlier session never touches the new session's cache.
      if (!held || held.generation !== sessionGeneration()) return;
      queryClient.setQueryData<T>(spec.key, (current) =>
        spec.rollback ? spec.rollback(current, held.old, vars) : held.old,
      );
    },
    onSettled: spec.onSettled,
  };
}
