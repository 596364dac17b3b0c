// Counts of the todo list: the `counts` member when given, else the lists' lengths.
import type { Json } from "../../api";

export function waitingCount(todo: Json | undefined): number {
  const counts = (todo?.counts ?? {}) as Json;
  if (typeof counts.waiting === "number") return counts.waiting;
  return Array.isArray(todo?.waiting) ? todo.waiting.length : 0;
}

export function runningCount(todo: Json | undefined): number {
  const counts = (todo?.counts ?? {}) as Json;
  if (typeof counts.running === "number") return counts.running;
  return Array.isArray(todo?.running) ? todo.running.length : 0;
}
