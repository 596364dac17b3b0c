// The framework's path module, loaded on demand.
import { invoke as frameworkInvoke } from "./framework";

type Invoke = (cmd: "plugin:path|resolve_directory", args: { directory: string }) => Promise<string>;

export function homeDir(invoke: Invoke = frameworkInvoke): Promise<string> {
  return invoke("plugin:path|resolve_directory", { directory: "home" });
}
