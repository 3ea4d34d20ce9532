// Error texts, the host's classifier, the MCP token, the system prompt and
// the choice and usage stores.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../../host/commands", () => ({ invokeCommand: (...a: unknown[]) => invoke(...a) }));

const { setCloud } = await import("../../cloud");
const { createMemoryCloud } = await import("../../cloud/memory");
const { apiBaseUrl } = await import("../../config/settings");
const m = await import("./messages");
const { buildSystemPrompt } = await import("./prompt");
const { ensureMcpToken, forgetMcpToken, storedMcpToken } = await import("./mcpToken");
const store = await import("./store");
const choices = await import("./choices");
const { useEngineUsageStore } = await import("./usage");

beforeEach(() => {
  localStorage.clear();
  store.resetLocalStoreForTests();
  invoke.mockReset();
});
afterEach(() => vi.unstubAllGlobals());

describe("error texts", () => {
  it.each([
    ["HTTP 426 Upgrade Required", true],
    ["request failed with status code 426", true],
    ["Error: 426", true],
    ["statusCode=426", true],
    ["your CLI is outdated", true],
    ["Yargıtay 3. HD 2021/4260 E. kararını oku", false],
    ["Dosya 2019/426 esas sayılı", false],
    ["426 karar bulundu", false],
  ])("Grok update only for an HTTP 426: %s", (text, update) => {
    const onUpdate = vi.fn();
    m.setGrokOutdatedHandler(onUpdate);
    const shown = m.grokErrorText(text);
    expect(onUpdate).toHaveBeenCalledTimes(update ? 1 : 0);
    expect(shown.startsWith("Grok sürümü eskimiş")).toBe(update);
  });

  it.each([
    [m.codexErrorText, "unexpected status 401 Unauthorized: Incorrect API key", m.MSG.codexSignedOut],
    [m.codexErrorText, "Error: boom happened\nmore", "Codex beklenmedik biçimde kapandı. (boom happened\nmore)"],
    [m.codexErrorText, "", "Codex beklenmedik biçimde kapandı."],
    [m.codexErrorText, "ÖNCEKİ CEVAP hâlâ sürüyor", "Codex beklenmedik biçimde kapandı. (ÖNCEKİ CEVAP hâlâ sürüyor)"],
    [m.antigravityErrorText, "RESOURCE_EXHAUSTED", "Google aboneliğinin kullanım limitine ulaşıldı. Limit yenilenince tekrar deneyin."],
    [m.cursorErrorText, "Cannot use this model", "Seçilen model bu Cursor hesabında kullanılamıyor. Model menüsünden başka bir model seçin."],
    [m.opencodeErrorText, "getaddrinfo EAI_AGAIN opencode.ai", "OpenCode hata verdi. (getaddrinfo EAI_AGAIN opencode.ai)"],
    [m.opencodeErrorText, "Invalid API key", `${m.MSG.opencodeLogin} (Invalid API key)`],
    [m.grokErrorText, "MCP server velorin failed", m.MSG.mcp],
  ])("maps %#", (fn, text, expected) => {
    expect(fn(text)).toBe(expected);
  });

  it("classifies through the host, never for a blank text, and gives null when the host fails", async () => {
    expect(await m.classifyEngineError("codex", "  \n")).toBeNull();
    expect(invoke).not.toHaveBeenCalled();
    invoke.mockResolvedValueOnce("session_missing");
    expect(await m.classifyEngineError("codex", "thread not found")).toBe("session_missing");
    expect(invoke).toHaveBeenCalledWith("classify_engine_error", { engine: "codex", text: "thread not found" });
    invoke.mockRejectedValueOnce("bilinmeyen komut");
    expect(await m.classifyEngineError("codex", "x")).toBeNull();
  });

  it("writes an engine error as its raw text and message", () => {
    expect(m.engineErrorText(new m.EngineError("Kısa", "ham"))).toBe("ham\nKısa");
    expect(m.engineErrorText(new Error("düz"))).toBe("düz");
    expect(m.engineErrorText(42)).toBe("");
  });
});

describe("MCP token", () => {
  let calls: { method: string; body?: string }[];
  let tokens: unknown;
  beforeEach(async () => {
    const mem = createMemoryCloud();
    mem.auth.addAccount({ email: "a@example.com", password: "x", uid: "u1" });
    mem.auth.addAccount({ email: "b@example.com", password: "x", uid: "u2" });
    setCloud(mem);
    await mem.auth.signIn("a@example.com", "x");
    store.setLocalStoreUser("u1");
    calls = [];
    tokens = { tokens: [{ prefix: "vz_live", revoked: false }] };
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      expect(url).toBe(`${apiBaseUrl}/api/mcp/tokens`);
      expect(new Headers(init.headers).get("authorization")).toMatch(/^Bearer /);
      calls.push({ method: String(init.method), body: init.body as string | undefined });
      return init.method === "GET" ? Response.json(tokens) : Response.json({ raw_token: "vz_new_token" });
    });
  });

  it("creates a token once, keeps it per account, and forgets it on request", async () => {
    expect(await ensureMcpToken()).toBe("vz_new_token");
    expect(calls).toEqual([{ method: "POST", body: JSON.stringify({ label: "velorin zelt (kendi Claude)" }) }]);
    expect(await ensureMcpToken()).toBe("vz_new_token");
    expect(calls).toHaveLength(1);
    store.setLocalStoreUser("u2");
    expect(storedMcpToken()).toBeUndefined();
    forgetMcpToken("u1");
    store.setLocalStoreUser("u1");
    expect(storedMcpToken()).toBeUndefined();
  });

  it("adopts a live legacy token, and drops one that matches no live prefix", async () => {
    localStorage.setItem("velorin-zelt:byo:mcp-token", "vz_live_abc");
    expect(await ensureMcpToken()).toBe("vz_live_abc");
    expect(localStorage.getItem("velorin-zelt:byo:mcp-token")).toBeNull();
    forgetMcpToken("u1");
    localStorage.setItem("velorin-zelt:byo:mcp-token", "vz_dead_abc");
    expect(await ensureMcpToken()).toBe("vz_new_token");
    expect(calls.map((c) => c.method)).toEqual(["GET", "GET", "POST"]);
    expect(localStorage.getItem("velorin-zelt:byo:mcp-token")).toBeNull();
  });
});

describe("system prompt", () => {
  const day = new Date(2026, 2, 5);
  it("gives each engine its part and only Claude the web part", () => {
    const claude = buildSystemPrompt(true, day, "claude");
    expect(claude).toContain("Bugün: 5 Mart 2026.");
    expect(claude).toContain("Read'i başka amaçla kullanma. Web araması (WebSearch)");
    expect(buildSystemPrompt(false, day, "başka")).toContain("Read'i başka amaçla kullanma. Kod ya da web aracın yok");
    const codex = buildSystemPrompt(false, day, "codex");
    expect(codex).toContain("tools.mcp__velorin__<araç>");
    expect(codex).toContain("olmayan bir şeye eriştiğini söyleme.  Doktrin");
  });
});

describe("choice and usage stores", () => {
  it("migrates an old Claude choice once and rejects bad stored values", () => {
    localStorage.setItem("velorin-zelt:model", JSON.stringify("byo:opus"));
    localStorage.setItem("velorin-zelt:claude-model", JSON.stringify({ model: "-x", effort: "high" }));
    choices.reloadEngineChoices();
    expect(choices.useModelChoiceStore.getState().choice).toBe("byo:claude");
    expect(choices.useClaudeModelStore.getState()).toMatchObject({ model: "opus", effort: null });
    expect(localStorage.getItem("velorin-zelt:model")).toBe('"byo:claude"');
    for (const bad of ["a".repeat(65), "-opus", "so net", "sonnet;rm"]) expect(choices.validClaudeModel(bad)).toBe(false);
    localStorage.setItem("velorin-zelt:model", "{bozuk");
    localStorage.setItem("velorin-zelt:grok-model", "[1]");
    choices.reloadEngineChoices();
    expect(choices.useModelChoiceStore.getState().choice).toBeNull();
    expect(choices.useGrokModelStore.getState()).toMatchObject({ model: null, effort: null });
    choices.clearEngineChoices();
    expect(Object.keys(localStorage).filter((k) => k.startsWith("velorin-zelt:") && k.endsWith("model"))).toEqual([]);
  });

  it("stores running totals as the conversation's figure and per-turn figures as sums", () => {
    const u = useEngineUsageStore.getState();
    const t = { input: 10, cached: 2, output: 5, reasoning: 1 };
    u.addCodexUsage("c", t);
    u.addCodexUsage("c", t);
    expect(useEngineUsageStore.getState().usage.codex.c).toEqual({ conv: t, last: { input: 0, cached: 0, output: 0, reasoning: 0 } });
    u.addOpencodeUsage("o", { ...t, cost: 0.5 });
    u.addOpencodeUsage("o", { ...t, cost: 0.25 });
    expect(useEngineUsageStore.getState().usage.opencode.o.conv).toEqual({ input: 20, cached: 4, output: 10, reasoning: 2, cost: 0.75 });
    u.setLimit({ utilization: 0.2, window: "seven_day" });
    u.setLimit({ utilization: 0.7 });
    expect(useEngineUsageStore.getState().limit?.window).toBe("five_hour");
  });
});
