// The page's one cloud instance. The boot installs the Firebase
// implementation (loaded after the first host calls, it is large); tests
// install the in-memory one. Everything else reads `cloud()`, or waits for
// it with `whenCloud()` where the page may ask before it has loaded (the
// sign-in form shows while the cloud code still loads).
import type { Cloud } from "./types";

export * from "./types";

let current: Cloud | null = null;
let failure: unknown = null;
let waiting: Array<{ resolve: (c: Cloud) => void; reject: (e: unknown) => void }> = [];

export function setCloud(c: Cloud | null): void {
  current = c;
  if (!c) return;
  failure = null;
  const ready = waiting;
  waiting = [];
  for (const w of ready) w.resolve(c);
}

// The cloud code could not be loaded: everything waiting for it fails.
export function failCloud(error: unknown): void {
  failure = error;
  const failed = waiting;
  waiting = [];
  for (const w of failed) w.reject(error);
}

export function cloud(): Cloud {
  if (!current) throw new Error("cloud services are not started");
  return current;
}

export function hasCloud(): boolean {
  return current !== null;
}

export function whenCloud(): Promise<Cloud> {
  if (current) return Promise.resolve(current);
  if (failure !== null) return Promise.reject(failure);
  return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
}
