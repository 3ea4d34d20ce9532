// @vitest-environment node
// One sync pass over 200 local conversations of 100 messages each: the first
// pass (everything new) and a clean pass (every conversation marked changed,
// nothing changed), with the number of requests each sends and their time
// on the page's thread. The backend answers at once, so the time is the
// page's own. Run with `npm run bench:sync`; prints figures beside the
// floor and never fails on them.
import { bench, describe, vi } from "vitest";

import { MemoryStorage } from "./memoryStorage.testing";

vi.stubGlobal("window", { localStorage: new MemoryStorage(), addEventListener() {}, dispatchEvent() {} });
vi.mock("../../host/commands", () => ({ invokeCommand: async () => null }));

let requests = 0;
vi.stubGlobal("fetch", async () => {
  requests++;
  return new Response("{}", { status: 200 });
});

const { setCloud } = await import("../../cloud");
const { createMemoryCloud } = await import("../../cloud/memory");
const store = await import("./store");
const sync = await import("./sync");

const CONVERSATIONS = 200;
const MESSAGES = 100;
const FLOOR_MS = 50;

const mem = createMemoryCloud();
mem.auth.addAccount({ email: "a@example.com", password: "x", uid: "u1" });
setCloud(mem);
await mem.auth.signIn("a@example.com", "x");
store.setLocalStoreUser("u1");
const base = Date.UTC(2026, 2, 10, 9);
for (let c = 0; c < CONVERSATIONS; c++) {
  const id = `local-bench-${c}`;
  store.upsertLocalConversation({ id, title: `Kira tespit davası ${c}`, updatedAt: new Date(base + c * 60_000).toISOString(), sessionId: "", started: true, model: c % 2 ? "codex" : "sonnet" });
  store.saveLocalMessages(
    id,
    Array.from({ length: MESSAGES }, (_, i) => ({
      id: `m${c}-${i}`,
      role: i % 2 ? ("assistant" as const) : ("user" as const),
      content: `Yargıtay 3. HD kararına göre kira artışı TÜFE ile sınırlıdır. Mesaj ${i}. `.repeat(4),
      createdAt: new Date(base + i * 1000).toISOString(),
    })),
  );
}
const markAll = () => {
  for (let c = 0; c < CONVERSATIONS; c++) sync.markLocalDirty(`local-bench-${c}`);
};

async function measure(label: string): Promise<void> {
  markAll();
  requests = 0;
  const start = performance.now();
  await sync.scheduleLocalSync();
  const ms = performance.now() - start;
  console.log(`${label}: ${ms.toFixed(1)} ms, ${requests} requests (clean pass floor: ${FLOOR_MS} ms, 0 requests)`);
}

await measure("first pass (all new)");
await measure("clean pass (nothing changed)");

describe("sync pass, 200 conversations × 100 messages", () => {
  bench("clean pass", async () => {
    markAll();
    await sync.scheduleLocalSync();
  });
});
