// Routing and turns against a scripted host: each send command answers with
// the lines the test gives, through the engine's event, as the host would.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { ChatStreamEvent } from "../../chat/types";

type Handler = (payload: unknown) => void;
const listeners = new Map<string, Set<Handler>>();
const calls: [string, Record<string, unknown>][] = [];
let script: Record<string, (args: Record<string, unknown>) => unknown> = {};

function emit(event: string, payload: unknown) {
  for (const h of [...(listeners.get(event) ?? [])]) h(payload);
}
vi.mock("../../../host/commands", () => ({
  invokeCommand: async (cmd: string, args: Record<string, unknown>) => {
    calls.push([cmd, args]);
    const f = script[cmd];
    if (!f) return null;
    return f(args);
  },
  invokeRawCommand: async () => "/work/belge_1.pdf",
  listenEvent: async (event: string, h: Handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event)!.add(h);
    return () => listeners.get(event)!.delete(h);
  },
}));

const { setCloud } = await import("../../../cloud");
const { createMemoryCloud } = await import("../../../cloud/memory");
const { useChatStore } = await import("../../chat/chatStore");
const { useModelChoiceStore, useClaudeModelStore } = await import("../choices");
const store = await import("../store");
const { routeToLocalEngine } = await import("../route");
const { clearStatusCaches } = await import("./status");
const { useToastStore } = await import("../../../ui/toasts");
const { useEngineIssueStore } = await import("../usage");
const settings = await import("../../../config/settings");
const { useAttachedFileStore } = await import("../../chat/contextStores");

const j = (v: unknown) => JSON.stringify(v);
let mem: ReturnType<typeof createMemoryCloud>;
const lines = (event: string, conv: string, ls: string[], exit?: { code: number | null; stderr: string | null }) => {
  for (const line of ls) emit(event, { conv, line, exited: false, code: null, stderr: null });
  if (exit) emit(event, { conv, line: null, exited: true, ...exit });
};
const codexOk = (thread: string, text: string) => [
  j({ type: "thread.started", thread_id: thread }),
  j({ type: "item.completed", item: { id: "m", type: "agent_message", text } }),
  j({ type: "turn.completed", usage: {} }),
];

function send(text: string, conversationId: string | null, signal?: AbortSignal) {
  const events: ChatStreamEvent[] = [];
  useChatStore.setState((s) => ({ messages: [...s.messages, { id: `u${s.messages.length}`, role: "user", content: text }] }));
  const routed = routeToLocalEngine(text, conversationId, (e) => events.push(e), signal);
  return { routed, events };
}

beforeEach(async () => {
  localStorage.clear();
  listeners.clear();
  calls.length = 0;
  clearStatusCaches();
  store.resetLocalStoreForTests();
  useToastStore.setState({ toasts: [] });
  useEngineIssueStore.getState().reset();
  useChatStore.setState({ messages: [], conversationId: null });
  mem = createMemoryCloud();
  mem.auth.addAccount({ email: "staff@example.com", password: "x", uid: "u1" });
  setCloud(mem);
  await mem.auth.signIn("staff@example.com", "x");
  (settings.staffEmails as string[]).push("staff@example.com");
  store.setLocalStoreUser("u1");
  vi.stubGlobal("fetch", async () => Response.json({ raw_token: "tok" }));
  const signedIn = async () => ({ found: true, logged_in: true, models: [{ id: "m1", provider: "x" }] });
  script = {
    byo_status: signedIn,
    codex_status: signedIn,
    opencode_status: signedIn,
    classify_engine_error: async ({ text }) => (/thread not found|No conversation found/.test(String(text)) ? "session_missing" : /Not logged in/.test(String(text)) ? "not_logged_in" : null),
  };
});
afterEach(() => {
  (settings.staffEmails as string[]).length = 0;
  vi.unstubAllGlobals();
});

describe("routing", () => {
  it("sends to the service when the account is not staff or the service is chosen", () => {
    (settings.staffEmails as string[]).length = 0;
    useModelChoiceStore.getState().set("byo:codex");
    expect(send("soru", null).routed.local).toBeUndefined();
    (settings.staffEmails as string[]).push("staff@example.com");
    useModelChoiceStore.getState().set(null);
    expect(send("soru", "srv-1").routed).toMatchObject({ conversationId: "srv-1", message: "soru" });
  });

  it("hands a local Codex conversation over to Claude with the transcript, and maps the old id to the new", async () => {
    store.upsertLocalConversation({ id: "local-old", title: "t", updatedAt: "2026", sessionId: "th", started: true, model: "codex" });
    useChatStore.setState({ messages: [{ id: "a", role: "user", content: "ilk soru" }, { id: "b", role: "assistant", content: "ilk cevap" }] });
    useModelChoiceStore.getState().set("byo:claude");
    useClaudeModelStore.getState().set({ model: "sonnet", effort: null });
    script.byo_send = async ({ conv }) => {
      setTimeout(() => lines("byo-event", String(conv), [j({ type: "system", subtype: "init", mcp_servers: [{ name: "velorin", status: "connected" }] }), j({ type: "result", subtype: "success" })]));
      return null;
    };
    const { routed, events } = send("devam", "local-old");
    expect(routed.conversationId).toBeNull();
    const { conversationId } = await routed.local!;
    expect(conversationId).not.toBe("local-old");
    const sentText = calls.find(([c]) => c === "byo_send")![1].text as string;
    expect(sentText).toBe("devam\n\n(Bu sohbet başka bir yapay zekâ motoruyla başladı; yukarıdaki mesaj, aşağıdaki önceki konuşmanın devamıdır.)\n<onceki_konusma>\nKullanıcı: ilk soru\n\nAsistan: ilk cevap\n</onceki_konusma>");
    expect(store.readHandoffMap()).toEqual({ "local-old": conversationId });
    expect(useChatStore.getState().conversationId).toBe(conversationId);
    expect(events[0]).toEqual({ type: "conversation_id", id: conversationId });
    expect(store.findLocalConversation(conversationId)).toMatchObject({ title: "devam", started: true, model: "sonnet" });
  });

  it("hands a server conversation to a local engine and a local one back to the service", async () => {
    useModelChoiceStore.getState().set("byo:codex");
    useChatStore.setState({ messages: [{ id: "a", role: "assistant", content: "x".repeat(5000) }] });
    script.codex_send = async ({ conv }) => (setTimeout(() => lines("codex-event", String(conv), codexOk("th1", "yanıt"))), null);
    const { routed } = send("soru", "srv-1");
    const { conversationId } = await routed.local!;
    const text = calls.find(([c]) => c === "codex_send")![1].text as string;
    expect(text).toContain(`Asistan: ${"x".repeat(4000)} […]\n</onceki_konusma>`);
    expect(store.readHandoffMap()).toEqual({ "srv-1": conversationId });

    useModelChoiceStore.getState().set(null);
    const back = send("servise", conversationId).routed;
    expect(back.local).toBeUndefined();
    expect(back.conversationId).toBeNull();
    expect(back.message).toMatch(/^servise\n\n\(Bu sohbet başka/);
    back.onEvent({ type: "conversation_id", id: "srv-2" });
    expect(store.readHandoffMap()[conversationId]).toEqual({ id: "srv-2", to: "server" });
  });

  it("keeps a transcript within 24,000 characters", async () => {
    const { buildTranscript } = await import("../route");
    useChatStore.setState({ messages: Array.from({ length: 20 }, (_, i) => ({ id: `m${i}`, role: "user" as const, content: `${i}`.padEnd(3000, "y") })) });
    const t = buildTranscript("başka");
    expect(t.length).toBeLessThanOrEqual(24_000 + 2 * 20);
    expect(t.split("\n\n").reduce((n, l) => n + l.length, 0)).toBeLessThanOrEqual(24_000);
    expect(t.endsWith("19".padEnd(3000, "y"))).toBe(true);
  });
});

describe("turns", () => {
  beforeEach(() => useModelChoiceStore.getState().set("byo:codex"));

  it("retries once on a lost session, and shows a second loss as the error", async () => {
    store.upsertLocalConversation({ id: "local-c", title: "t", updatedAt: "2026", sessionId: "gone", started: true, model: "codex" });
    useChatStore.setState({ messages: [{ id: "a", role: "assistant", content: "önceki cevap" }] });
    let sends = 0;
    script.codex_send = async ({ conv }) => {
      sends++;
      setTimeout(() => lines("codex-event", String(conv), [j({ type: "error", message: "thread not found" }), j({ type: "turn.failed", error: { message: "thread not found" } })]));
      return null;
    };
    const { routed, events } = send("yine", "local-c");
    await routed.local!;
    expect(sends).toBe(2);
    expect(calls.filter(([c]) => c === "codex_send").map(([, a]) => a.threadId)).toEqual(["gone", null]);
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(["Oturum yenilendi"]);
    expect((calls.filter(([c]) => c === "codex_send")[1][1].text as string)).toContain("(Önceki oturum bulunamadı; konuşma yeniden aktarıldı.");
    expect(events.filter((e) => e.type === "error").map((e) => e.message)).toEqual(["thread not found"]);
    expect(events.at(-1)?.type).toBe("done");
  });

  it("stops at once on abort and lets no later line through", async () => {
    let conv = "";
    script.codex_send = async (a) => ((conv = String(a.conv)), null);
    const abort = new AbortController();
    const { routed, events } = send("uzun", null, abort.signal);
    await vi.waitFor(() => expect(conv).not.toBe(""));
    lines("codex-event", conv, [j({ type: "agent_message.delta", item_id: "m", delta: "Baş" })]);
    abort.abort();
    await expect(routed.local!).rejects.toMatchObject({ name: "AbortError", message: "Durduruldu" });
    lines("codex-event", conv, [j({ type: "agent_message.delta", item_id: "m", delta: "geç" })], { code: 0, stderr: null });
    expect(events.filter((e) => e.type === "token").map((e) => e.text)).toEqual(["Baş"]);
    expect(calls.some(([c, a]) => c === "codex_stop" && a.conv === conv)).toBe(true);
  });

  it("stops at the 26th tool start with the limit note", async () => {
    script.codex_send = async ({ conv }) => {
      const starts = Array.from({ length: 30 }, (_, i) => j({ type: "item.started", item: { id: `c${i}`, type: "mcp_tool_call", server: "velorin", tool: "search" } }));
      setTimeout(() => lines("codex-event", String(conv), starts));
      return null;
    };
    const { routed, events } = send("çok araç", null);
    await routed.local!;
    expect(events.filter((e) => e.type === "tool_start")).toHaveLength(26);
    expect(events.at(-2)).toEqual({ type: "token", text: "\n\n_(Araç çağrısı sınırına ulaşıldı; cevap durduruldu.)_" });
    expect(events.at(-1)).toEqual({ type: "done" });
    expect(calls.filter(([c]) => c === "codex_stop")).toHaveLength(1);
  });

  it("ignores payloads of other conversations and fails an unexpected exit with the engine's text", async () => {
    script.codex_send = async ({ conv }) => {
      setTimeout(() => {
        lines("codex-event", "local-other", [j({ type: "turn.completed" })]);
        lines("codex-event", String(conv), [], { code: 1, stderr: "Error: not logged in" });
      });
      return null;
    };
    const { routed, events } = send("merhaba", null);
    await expect(routed.local!).rejects.toMatchObject({ name: "EngineError", message: "Codex'e giriş yapılmamış. Model menüsünden \"ChatGPT'ye bağlan\"ı kullanın." });
    expect(events.map((e) => e.type)).toEqual(["conversation_id", "done"]);
  });

  it("sends the case file chosen with the composer's control once, as a block after the message", async () => {
    await mem.docs.set("users/u1/document-analyses/d1", { title: "Kira davası", belge_ozeti: "Özet" });
    useAttachedFileStore.setState({ bagli: { convId: null, id: "d1", baslik: "Kira davası" } });
    script.codex_send = async ({ conv }) => (setTimeout(() => lines("codex-event", String(conv), codexOk("th9", "tamam"))), null);
    const { conversationId } = await send("Süre ne?", null).routed.local!;
    await send("Ya faiz?", conversationId).routed.local!;
    const texts = calls.filter(([c]) => c === "codex_send").map(([, a]) => a.text as string);
    expect(texts[0]).toBe("Süre ne?\n\n[Bağlı dosya — kullanıcının velorin'daki dosya araştırması]\nBaşlık / talep: Kira davası\nBelge özeti: Özet\n[Dosyanın sonu]");
    expect(texts[1]).toBe("Ya faiz?");
    useAttachedFileStore.setState({ bagli: null });
  });

  it("fails before any record when the tool is missing, and notes a sign-in issue", async () => {
    script.codex_status = async () => ({ found: false, logged_in: false });
    await expect(send("x", null).routed.local!).rejects.toThrow("Bu Mac'te Codex kurulu değil.");
    expect(store.listLocalConversations()).toEqual([]);
    script.codex_status = async () => ({ found: true, logged_in: true });
    script.codex_send = async () => {
      throw "Not logged in";
    };
    await expect(send("x", null).routed.local!).rejects.toThrow();
    expect(useEngineIssueStore.getState().issues.codex).toBe("not_logged_in");
  });

  it("caches a signed-in OpenCode status for ten minutes and drops it after a failed exit", async () => {
    useModelChoiceStore.getState().set("byo:opencode");
    script.opencode_send = async ({ conv }) => (setTimeout(() => lines("opencode-event", String(conv), [], { code: 1, stderr: "boom" })), null);
    await expect(send("a", null).routed.local!).rejects.toThrow("OpenCode hata verdi. (boom)");
    script.opencode_send = async ({ conv }) => (setTimeout(() => lines("opencode-event", String(conv), [j({ type: "text", part: { id: "p", type: "text", text: "tamam", time: { end: 1 } } })], { code: 0, stderr: null })), null);
    await send("b", null).routed.local!;
    await send("c", null).routed.local!;
    expect(calls.filter(([c]) => c === "opencode_status")).toHaveLength(2);
  });

  it("closes the Claude session when the model changes mid-conversation", async () => {
    useModelChoiceStore.getState().set("byo:claude");
    store.upsertLocalConversation({ id: "local-k", title: "t", updatedAt: "2026", sessionId: crypto.randomUUID(), started: true, model: "sonnet", effort: null });
    useClaudeModelStore.getState().set({ model: "opus", effort: "high" });
    script.byo_send = async ({ conv }) => (setTimeout(() => lines("byo-event", String(conv), [j({ type: "system", subtype: "init", mcp_servers: [{ name: "velorin", status: "connected" }] }), j({ type: "result", subtype: "success" })])), null);
    await send("devam", "local-k").routed.local!;
    const order = calls.map(([c]) => c).filter((c) => c.startsWith("byo_"));
    expect(order).toEqual(["byo_status", "byo_stop", "byo_start", "byo_send"]);
    expect(calls.find(([c]) => c === "byo_start")![1]).toMatchObject({ conv: "local-k", resume: true, model: "opus", effort: "high", mcpToken: "tok" });
  });
});
