// The page's one cloud instance. The boot installs the Firebase
// implementation (loaded after the first host calls, it is large); tests
// install the in-memory one. Everything else reads `cloud()`.
import type { Cloud } from "./types";

export * from "./types";

let current: Cloud | null = null;

export function setCloud(c: Cloud | null): void {
  current = c;
}

export function cloud(): Cloud {
  if (!current) throw new Error("cloud services are not started");
  return current;
}

export function hasCloud(): boolean {
  return current !== null;
}
