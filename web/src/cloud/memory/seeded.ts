// The in-memory cloud of a memory-cloud test build, filled from the seed the
// build carries: accounts to sign in with and documents by path. A string
// field written as {"$date": "..."} becomes a timestamp; {"$ago": minutes}
// one that many minutes before the page started, so a seeded list reads as
// recent whenever it is shown.
import { createMemoryCloud, type MemoryCloud } from ".";

export interface MemorySeed {
  accounts?: { email: string; password: string; uid?: string }[];
  docs?: Record<string, Record<string, unknown>>;
}

function revive(v: unknown, now: number): unknown {
  if (Array.isArray(v)) return v.map((x) => revive(x, now));
  if (v && typeof v === "object") {
    const o = v as Record<string, unknown>;
    if (typeof o.$date === "string") return new Date(o.$date);
    if (typeof o.$ago === "number") return new Date(now - o.$ago * 60_000);
    return Object.fromEntries(Object.entries(o).map(([k, x]) => [k, revive(x, now)]));
  }
  return v;
}

export async function seededMemoryCloud(seed: MemorySeed | null): Promise<MemoryCloud> {
  const c = createMemoryCloud();
  const now = Date.now();
  for (const a of seed?.accounts ?? []) c.auth.addAccount({ ...a, emailVerified: true });
  for (const [path, data] of Object.entries(seed?.docs ?? {})) await c.docs.set(path, revive(data, now) as Record<string, unknown>);
  return c;
}
