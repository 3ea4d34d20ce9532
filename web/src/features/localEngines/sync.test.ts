// @vitest-environment node
// The account sync against the fake backend on 127.0.0.1 (real HTTP): every
// answer the backend can give, the daily quota at 23:00 in Istanbul, the
// restore of a long conversation, and the delete and wipe.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

// @ts-expect-error: the fake service is plain JavaScript.
import { startFakeService } from "../../../../tests/fake-service/server.mjs";
import { MemoryStorage } from "./memoryStorage.testing";

const localStorage = new MemoryStorage();
vi.stubGlobal("window", { localStorage, addEventListener() {}, dispatchEvent() {} });

const invoke = vi.fn();
vi.mock("../../host/commands", () => ({ invokeCommand: (...a: unknown[]) => invoke(...a) }));

const { setCloud } = await import("../../cloud");
const { createMemoryCloud } = await import("../../cloud/memory");
const { apiBaseUrl } = await import("../../config/settings");
const { useToastStore } = await import("../../ui/toasts");
const store = await import("./store");
const sync = await import("./sync");
const form = await import("./syncForm");
const titles = await import("./titles");

type Svc = {
  url: string;
  requests: Array<{ method: string; path: string; query: string; body: any }>;
  script(key: string, reply: unknown): void;
  byo: { conversations: Map<string, any>; messagesOf(id: string): any[] | null };
  stop(): Promise<void>;
};
let svc: Svc;
let dropAfter = Infinity; // fetches to let through before the connection drops
const pageFetch = globalThis.fetch;

beforeAll(async () => {
  svc = await startFakeService({ byoPageSize: 5 });
  vi.stubGlobal("fetch", async (input: string, init?: RequestInit) => {
    if (dropAfter-- <= 0) throw new TypeError("fetch failed");
    return pageFetch(input.startsWith(apiBaseUrl) ? svc.url + input.slice(apiBaseUrl.length) : input, init);
  });
});
afterAll(async () => {
  vi.unstubAllGlobals();
  await svc?.stop();
});

// 2026-03-10 23:00 at UTC+3.
const ISTANBUL_23H = Date.UTC(2026, 2, 10, 20, 0);
const MIDNIGHT = Date.UTC(2026, 2, 10, 21, 0);

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["Date"], now: ISTANBUL_23H });
  localStorage.clear();
  store.resetLocalStoreForTests();
  sync.resetSyncForTests();
  useToastStore.setState({ toasts: [] });
  svc.requests.length = 0;
  svc.byo.conversations.clear();
  dropAfter = Infinity;
  invoke.mockReset();
  const mem = createMemoryCloud();
  mem.auth.addAccount({ email: "a@example.com", password: "x", uid: "u1" });
  setCloud(mem);
  await mem.auth.signIn("a@example.com", "x");
  store.setLocalStoreUser("u1");
  return () => vi.useRealTimers();
});

const msgs = (n: number, prefix = "m") =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}`, role: i % 2 ? ("assistant" as const) : ("user" as const), content: `metin ${i}`, createdAt: new Date(ISTANBUL_23H - (n - i) * 1000).toISOString() }));

function local(id: string, messages: ReturnType<typeof msgs>, model = "codex"): void {
  store.upsertLocalConversation({ id, title: `Başlık ${id}`, updatedAt: new Date(ISTANBUL_23H).toISOString(), sessionId: "", started: true, model });
  store.saveLocalMessages(id, messages);
  sync.markLocalDirty(id);
}
const puts = () => svc.requests.filter((r) => r.method === "PUT");
const status = () => sync.useLocalSyncStatus.getState();

describe("sync message form", () => {
  it("rewrites bad and repeated ids, and fills missing times before the conversation's time", () => {
    const out = form.normalizeForSync(
      [
        { id: "__word__", role: "user", content: "a" },
        { id: "streaming", role: "assistant", content: "" },
        { id: "a/b", role: "assistant", content: "b", retryText: "x" },
        { id: "same", role: "assistant", content: "c" },
        { id: "same", role: "user", content: "d", createdAt: "bozuk" },
      ],
      new Date(ISTANBUL_23H).toISOString(),
    );
    expect(out.map((m) => m.id)).toEqual(["x_word_x", "same", "same_4"]);
    expect(out.map((m) => Date.parse(m.createdAt))).toEqual([ISTANBUL_23H - 5000, ISTANBUL_23H - 4999, ISTANBUL_23H - 4998]);
  });

  it("cuts oversized messages and batches 120 changes as 50, 50, 20 with deletions in the last", () => {
    const big = form.capMessage({ id: "b", role: "assistant", content: "ş".repeat(2_300_000), createdAt: "", toolCalls: [{ name: "t", args: { q: 1 }, preview: "p", result_summary: "r".repeat(400) }] });
    expect(form.utf8Length(big.content)).toBeLessThanOrEqual(300_000 + 30);
    expect(big.content.endsWith("\n\n[…kısaltıldı]")).toBe(true);
    expect(big.toolCalls).toEqual([{ name: "t", args: {}, result_summary: "r".repeat(300) }]);
    const small = form.normalizeForSync(msgs(120), "");
    const plan = form.planBatches(small, ["x", "y"]);
    expect(plan.map((b) => [b.messages.length, b.deleteIds ?? null])).toEqual([[50, null], [50, null], [20, ["x", "y"]]]);
    const many = form.planBatches([], Array.from({ length: 5001 }, (_, i) => `d${i}`));
    expect(many.map((b) => [b.messages.length, b.deleteIds?.length])).toEqual([[0, 5000], [0, 1]]);
  });
});

it("names the engine of a desktop conversation on the account", () => {
  expect(["claude", "codex", "agy", "grok", "cursor", "opencode", "sonnet", undefined].map(titles.engineDisplayName)).toEqual([
    "Claude", "Codex", "Antigravity", "Grok", "Cursor", "OpenCode", "kendi aboneliğiniz", "kendi aboneliğiniz",
  ]);
  expect([{ source: "desktop-byo" }, { source: "web" }, null].map(titles.isDesktopConversation)).toEqual([true, false, false]);
});

describe("sync pass against the backend", () => {
  it("sends a new conversation, then only what changed, and deletions of removed messages", async () => {
    local("local-1", msgs(120));
    await sync.scheduleLocalSync();
    expect(puts().map((r) => [r.body.messages.length, r.body.deleteIds?.length ?? 0])).toEqual([[50, 0], [50, 0], [20, 0]]);
    expect(puts()[0].body).toMatchObject({ engine: "codex", model: "codex", title: "Başlık local-1" });
    expect(svc.byo.messagesOf("local-1")).toHaveLength(120);
    svc.requests.length = 0;
    await sync.scheduleLocalSync();
    expect(puts()).toHaveLength(0);

    const next = msgs(120).slice(2);
    next[0] = { ...next[0], content: "düzeltildi" };
    store.saveLocalMessages("local-1", next);
    sync.markLocalDirty("local-1");
    await sync.scheduleLocalSync();
    expect(puts().map((r) => [r.body.messages.map((m: any) => m.id), r.body.deleteIds])).toEqual([[["m2"], ["m0", "m1"]]]);
    expect(svc.byo.messagesOf("local-1")).toHaveLength(118);
    expect(status()).toMatchObject({ failing: false, syncing: false, errors: [] });
  });

  it.each([
    ["409 conflict: never sent again", { status: 409, json: { detail: {} } }, { conflict: true }, false, 0],
    ["429 conversation scope: full, with its toast", { status: 429, json: { detail: { code: "byo_quota", scope: "conversation" } } }, { full: true }, false, 1],
    ["422: an error until the retry", { status: 422, json: { detail: {} } }, { error: "“Başlık local-1”: geçersiz veri (422)" }, true, 0],
    ["400: an error until the retry", { status: 400, json: {} }, { error: "“Başlık local-1”: geçersiz veri (400)" }, true, 0],
    ["500: retried later", { status: 500, json: {} }, {}, true, 0],
  ])("%s", async (_name, reply, state, staysDirty, toasts) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    svc.script("PUT /chat/conversations/local-1/byo", reply);
    local("local-1", msgs(3));
    await sync.scheduleLocalSync();
    const stored = JSON.parse(localStorage.getItem("velorin-zelt:u:u1:byo:sync") ?? "{}")["local-1"] ?? {};
    expect(stored).toMatchObject(state);
    expect(JSON.parse(localStorage.getItem("velorin-zelt:u:u1:byo:dirty") ?? "[]").includes("local-1")).toBe(staysDirty);
    expect(useToastStore.getState().toasts).toHaveLength(toasts);
    if (toasts) expect(useToastStore.getState().toasts[0]).toMatchObject({ title: "Sohbet velorin hesabına kaydedilemedi" });
    if ("error" in state) expect(status().errors).toEqual([state.error]);
    if ("full" in state) expect(status().full).toEqual(["local-1"]);
    // Conversations in conflict or full, or refused, are not on the account.
    expect(sync.countUnsynced(["local-1"])).toBe(1);
    svc.requests.length = 0;
    sync.markLocalDirty("local-1");
    await sync.scheduleLocalSync();
    expect(puts()).toHaveLength(reply.status === 500 ? 1 : 0);
  });

  it("the daily quota at 23:00 in Istanbul pauses every transfer until midnight there", async () => {
    svc.script("PUT /chat/conversations/local-a/byo", { status: 429, json: { detail: { code: "byo_quota", scope: "user" } } });
    local("local-a", msgs(2));
    local("local-b", msgs(2));
    await sync.scheduleLocalSync();
    expect(puts()).toHaveLength(1);
    expect(status().quotaUntil).toBe(MIDNIGHT);
    await sync.scheduleLocalSync();
    expect(puts()).toHaveLength(1);
    vi.setSystemTime(MIDNIGHT + 1);
    await sync.scheduleLocalSync();
    expect(puts().map((r) => r.path)).toEqual(["/chat/conversations/local-a/byo", "/chat/conversations/local-a/byo", "/chat/conversations/local-b/byo"]);
    expect(svc.byo.conversations.size).toBe(2);
  });

  it("a 413 naming messages shrinks only those and tries once; a second 413 is an error", async () => {
    svc.script("PUT /chat/conversations/local-1/byo", { status: 413, json: { detail: { code: "message_too_large", ids: ["m1"] } } });
    const m = msgs(2);
    m[0].content = "a".repeat(400_000);
    m[1].content = "b".repeat(400_000);
    local("local-1", m);
    await sync.scheduleLocalSync();
    const [first, second] = puts();
    expect(first.body.messages.map((x: any) => x.content.length)).toEqual([400_000, 400_000]);
    expect(second.body.messages[0].content.length).toBe(400_000);
    expect(second.body.messages[1].content.endsWith("[…kısaltıldı]")).toBe(true);

    vi.spyOn(console, "warn").mockImplementation(() => {});
    svc.script("PUT /chat/conversations/local-2/byo", { status: 413, json: { detail: {} } });
    svc.script("PUT /chat/conversations/local-2/byo", { status: 413, json: { detail: {} } });
    local("local-2", msgs(1));
    await sync.scheduleLocalSync();
    expect(status().errors).toEqual(["“Başlık local-2”: mesaj çok büyük"]);
    await sync.retryLocalSync();
    expect(status().errors).toEqual([]);
    expect(svc.byo.messagesOf("local-2")).toHaveLength(1);
  });

  it("a connection dropped mid-pass keeps what was sent, and three failed passes show the failing line", async () => {
    local("local-1", msgs(70));
    dropAfter = 1;
    await sync.scheduleLocalSync();
    expect(svc.byo.messagesOf("local-1")).toHaveLength(50);
    for (let i = 0; i < 2; i++) {
      dropAfter = 0;
      await sync.scheduleLocalSync();
    }
    expect(status().failing).toBe(true);
    dropAfter = Infinity;
    svc.requests.length = 0;
    await sync.scheduleLocalSync();
    expect(puts().map((r) => r.body.messages.length)).toEqual([20]);
    expect(status().failing).toBe(false);
  });

  it("stops writing for an account that signed out during the pass", async () => {
    local("local-1", msgs(60));
    svc.script("PUT /chat/conversations/local-1/byo", async () => {
      store.setLocalStoreUser(null);
      return { status: 200, json: {} };
    });
    await sync.scheduleLocalSync();
    expect(puts()).toHaveLength(1);
    store.setLocalStoreUser("u1");
    expect(JSON.parse(localStorage.getItem("velorin-zelt:u:u1:byo:sync") ?? "{}")).toEqual({});
  });
});

describe("restore, delete and wipe", () => {
  it("restores the newest 10 pages of 12, marked partial, so older messages are never deleted", async () => {
    local("local-r", msgs(60), "sonnet");
    await sync.scheduleLocalSync();
    store.clearLocalConversations();
    store.resetLocalStoreForTests();
    store.setLocalStoreUser("u1");
    const restored = await sync.restoreForOpener("local-r");
    expect(restored).toMatchObject({ engine: "claude", model: "sonnet", byo: true, complete: false });
    expect(restored!.messages.map((m) => m.id)).toEqual(msgs(60).slice(10).map((m) => m.id));
    expect(store.findLocalConversation("local-r")).toMatchObject({ title: "metin 10", model: "sonnet", started: false, transcriptPending: true });
    svc.requests.length = 0;
    store.saveLocalMessages("local-r", [...restored!.messages, { id: "yeni", role: "user", content: "yeni" }]);
    sync.markLocalDirty("local-r");
    await sync.scheduleLocalSync();
    expect(puts().map((r) => [r.body.messages.map((m: any) => m.id), r.body.deleteIds])).toEqual([[["yeni"], undefined]]);
    expect(svc.byo.messagesOf("local-r")).toHaveLength(61);
    expect(await sync.restoreSyncedConversation("local-yok")).toBeNull();
  });

  it("a restore page with a malformed message keeps the good ones", async () => {
    svc.script("GET /chat/conversations/local-m/messages", { status: 200, json: { conversation: { engine: "grok", source: "desktop-byo" }, messages: [null, "x", { id: "a", role: "user", content: "iyi" }], hasMore: false } });
    expect(await sync.restoreSyncedConversation("local-m")).toEqual({ messages: [{ id: "a", role: "user", content: "iyi" }], engine: "grok", model: undefined, byo: true, complete: true });
  });

  it("deleting one removes it from every engine, this machine and the account", async () => {
    local("local-d", msgs(2));
    await sync.scheduleLocalSync();
    invoke.mockResolvedValueOnce({ removed: ["codex-home/x"], skipped: [] });
    expect(await sync.deleteLocalConversation("srv-1")).toBe(false);
    expect(await sync.deleteLocalConversation("local-d")).toBe(true);
    expect(invoke).toHaveBeenCalledWith("local_conv_delete", { conv: "local-d", model: "codex", sessionId: "" });
    expect(store.findLocalConversation("local-d")).toBeNull();
    await vi.waitFor(() => expect(svc.byo.conversations.has("local-d")).toBe(false));
    await vi.waitFor(() => expect(sync.pendingDeletes.size).toBe(0));
  });

  it("a failed account delete is kept and retried by the next pass", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    invoke.mockRejectedValueOnce(new Error("Unknown command"));
    svc.script("DELETE /chat/conversations/local-e", { status: 503 });
    store.upsertLocalConversation({ id: "local-e", title: "", updatedAt: "", sessionId: "", started: false, model: "" });
    await sync.deleteLocalConversation("local-e");
    await vi.waitFor(() => expect(svc.requests.some((r) => r.method === "DELETE")).toBe(true));
    expect([...sync.pendingDeletes]).toEqual(["local-e"]);
    await sync.scheduleLocalSync();
    expect([...sync.pendingDeletes]).toEqual([]);
  });

  it("wiping counts unsynced ones, leaves the account copies and queues no deletion", async () => {
    local("local-s", msgs(2));
    await sync.scheduleLocalSync();
    local("local-u", msgs(2));
    const ids = store.listLocalConversations().map((r) => r.id);
    expect(sync.countUnsynced(ids)).toBe(1);
    invoke.mockResolvedValueOnce({ removed: [], skipped: [] });
    expect(await sync.wipeLocalConversations()).toEqual({ removed: [], skipped: [] });
    expect(invoke).toHaveBeenCalledWith("local_data_wipe", { convs: expect.arrayContaining(["local-s", "local-u"]) });
    expect(store.listLocalConversations()).toEqual([]);
    expect(sync.pendingDeletes.size).toBe(0);
    expect(svc.byo.conversations.has("local-s")).toBe(true);
    invoke.mockRejectedValueOnce(new Error("boom"));
    local("local-v", msgs(1));
    await expect(sync.wipeLocalConversations()).rejects.toThrow("boom");
    expect(store.listLocalConversations()).toEqual([]);
  });
});
