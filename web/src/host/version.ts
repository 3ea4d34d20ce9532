// The application version as the window shell reports it, asked once (the
// boot asks first, before the large modules load); later readers share the
// answer. Null outside the shell.
import { invokeCommand } from "./commands";

let asked: Promise<string | null> | null = null;

export function prefetchHostVersion(): Promise<string | null> {
  asked ??= invokeCommand("plugin:app|version", {}).then(
    (v) => (typeof v === "string" ? v : null),
    () => null,
  );
  return asked;
}
