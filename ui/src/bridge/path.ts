// The framework's path module, loaded on demand.
import { invoke as frameworkInvoke } from "./framework";

type Invoke = <T>(cmd: string, args: Record<string, unknown>) => Promise<T>;

export function homeDir(invoke: Invoke = frameworkInvoke): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory: "home" });
}
