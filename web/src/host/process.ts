// The process plugin: restart ends the app the orderly way and starts it
// again (used after an update is installed).
import { invoke } from "./bridge";

export function relaunch(): Promise<void> {
  return invoke<null>("plugin:process|restart").then(() => undefined);
}
