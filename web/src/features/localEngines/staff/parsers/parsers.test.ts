// The six parsers over line transcripts: the lines the real CLIs printed
// offline (fixtures/, each noting its tool version), the fake agent CLI's
// turns, and the edge cases that decide what the chat shows.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { describe, expect, it, vi } from "vitest";

import type { ChatStreamEvent } from "../../../chat/types";
import { EngineError, MSG } from "../../messages";
import type { EngineParser, ParserCallbacks } from "../tools";
import { createAntigravityParser } from "./agy";
import { createClaudeParser } from "./claude";
import { createCodexParser } from "./codex";
import { createCursorParser } from "./cursor";
import { createGrokParser } from "./grok";
import { createOpencodeParser } from "./opencode";

const fixture = (name: string) => readFileSync(resolve(__dirname, "fixtures", name), "utf8").split("\n");
const j = (v: unknown) => JSON.stringify(v);

function run(create: (emit: (e: ChatStreamEvent) => void, cb: ParserCallbacks) => EngineParser, lines: string[], extra: Partial<ParserCallbacks> = {}) {
  const events: ChatStreamEvent[] = [];
  const finish = vi.fn();
  const cb = { onFinish: finish, onToolLimit: vi.fn(), onUsage: vi.fn(), onSession: vi.fn(), onThread: vi.fn(), onConversation: vi.fn(), onCost: vi.fn(), onError: vi.fn(), ...extra } as ParserCallbacks;
  const parser = create((e) => events.push(e), cb);
  for (const l of lines) parser.onLine(l);
  const tokens = () => events.filter((e) => e.type === "token").map((e) => e.text).join("");
  return { parser, events, finish, cb, tokens, types: () => events.map((e) => e.type) };
}

const searchResult = j({ hits: [{ provenance: { point_id: 7, collection: "hukuk", daire: "3. HD", esas_no: "2020/1" }, snippet: "özet" }, { snippet: "kimliksiz" }] });

describe("recorded offline lines of the real CLIs", () => {
  it("claude: no velorin server connected fails the turn with the MCP message", () => {
    const r = run(createClaudeParser, fixture("claude-offline.jsonl"));
    expect(r.finish).toHaveBeenCalledTimes(1);
    const err = r.finish.mock.calls[0][0] as EngineError;
    expect(err).toBeInstanceOf(EngineError);
    expect(err.message).toBe(MSG.mcp);
    expect(r.events).toEqual([]);
  });

  it("claude: the not-logged-in result is the turn's error once the server is connected", () => {
    const lines = fixture("claude-offline.jsonl").map((l) => l.replace('"status":"failed"', '"status":"connected"'));
    const r = run(createClaudeParser, lines);
    expect(r.types()).toEqual(["done"]);
    const err = r.finish.mock.calls[0][0] as EngineError;
    expect(err.message).toBe("Not logged in · Please run /login");
    expect(r.cb.onCost).toHaveBeenCalledWith(0);
  });

  it("codex: a failed turn shows the provider's error and finishes without one", () => {
    const r = run(createCodexParser, fixture("codex-offline-401.jsonl"));
    expect(r.cb.onThread).toHaveBeenCalledWith("01a2848c-2153-7f40-b73f-8e4e9da2bc2e");
    expect(r.types()).toEqual(["error", "done"]);
    expect(r.events[0].message).toMatch(/^unexpected status 401 Unauthorized/);
    expect(r.finish).toHaveBeenCalledWith();
  });

  it("opencode: the first error is kept and decides the end", () => {
    const r = run(createOpencodeParser, fixture("opencode-offline.jsonl"));
    expect(r.cb.onSession).toHaveBeenCalledWith("ses_d7b73aa88ffeoWkgd6fhUi74An");
    r.parser.end!({ code: 1, stderr: "" });
    const err = r.finish.mock.calls[0][0] as EngineError;
    expect(err.message).toBe("OpenCode hata verdi. (getaddrinfo EAI_AGAIN opencode.ai)");
    expect(err.raw).toBe("getaddrinfo EAI_AGAIN opencode.ai");
  });
});

describe("the fake agent CLI's turns", () => {
  it("claude: tokens, a velorin tool row and a clean finish", () => {
    const r = run(createClaudeParser, fixture("claude-fake.jsonl"));
    expect(r.tokens()).toBe("Merhaba");
    expect(r.types()).toEqual(["token", "token", "tool_start", "tool_result", "done"]);
    expect(r.events[2]).toEqual({ type: "tool_start", name: "search_cases", args: {}, call_id: "t1" });
    expect(r.finish).toHaveBeenCalledWith();
  });

  it("codex: a streamed message is not repeated, and the usage is reported", () => {
    const r = run(createCodexParser, fixture("codex-fake.jsonl"));
    expect(r.cb.onThread).toHaveBeenCalledWith("th-0001");
    expect(r.types()).toEqual(["tool_start", "tool_result", "token", "token", "done"]);
    expect(r.tokens()).toBe("Merhaba");
    expect(r.cb.onUsage).toHaveBeenCalledWith({ input: 10, cached: 2, output: 3, reasoning: 1 });
  });

  it("opencode: the fake's text parts are not final (no id, no end time), so only the host's turn line carries the text", () => {
    const r = run(createOpencodeParser, fixture("opencode-fake.jsonl"));
    r.parser.end!({ code: 0, stderr: null });
    expect(r.tokens()).toMatch(/^_\(Model cevap metni döndürmedi/);
  });
});

describe("bad input", () => {
  const bad = ["", "not json", '{"type":"stream_event"', "[1,2]", "null", j({ type: "bilinmeyen" }), `{"type":"assistant","text":"${"x".repeat(10 * 1024 * 1024)}"}`];
  it.each([
    ["claude", createClaudeParser],
    ["codex", createCodexParser],
    ["agy", createAntigravityParser],
    ["cursor", createCursorParser],
    ["grok", createGrokParser],
    ["opencode", createOpencodeParser],
  ] as const)("%s ignores lines that are not its events", (_name, create) => {
    const r = run(create as never, bad);
    expect(r.events).toEqual([]);
    expect(r.finish).not.toHaveBeenCalled();
  });
});

describe("text deltas read by their shape", () => {
  // Each line against the same line spread over several lines of JSON
  // (which no shape matches): the quick read must emit exactly what the
  // full parse does, for the common form and for its near misses.
  const claude = (delta: string, rest = "") => `{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":${delta}}}${rest}}`;
  const cursor = (text: string, rest = ',"session_id":"c1","timestamp_ms":17') => `{"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":${text}}]}${rest}}`;
  const grok = (text: string, session = '"s1"') => `{"jsonrpc":"2.0","method":"session/update","params":{"sessionId":${session},"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":${text}}}}}`;
  const tool = (create: unknown) =>
    create === createClaudeParser
      ? j({ type: "assistant", message: { content: [{ type: "tool_use", id: "t", name: "mcp__velorin__search", input: {} }] } })
      : create === createCursorParser
        ? j({ type: "tool_call", subtype: "started", call_id: 1, tool_call: { mcpToolCall: { args: { providerIdentifier: "velorin", toolName: "search" } } } })
        : j({ method: "session/update", params: { update: { sessionUpdate: "tool_call", toolCallId: "g", rawInput: { tool_name: "velorin__search" } } } });
  const spread = (line: string) => {
    try {
      return JSON.stringify(JSON.parse(line), null, 1);
    } catch {
      return line;
    }
  };
  const texts = ['"kelime "', '"tırnak \\"x\\" ve \\\\ \\n \\u011f"', '""', '"\\x"', '"a\u0001b"', '"yarım'];
  it.each([
    ["claude", createClaudeParser, [...texts.map((t) => claude(t)), claude('"k"', ',"session_id":"s","parent_tool_use_id":null,"uuid":"u"'), claude('"k"', ',"type":"result"'), claude('"k"', ',"session_id":"s\\"x"'), claude('"k"', ',"uuid":{}'), claude('"k"').replace('"index":0', '"index":01')]],
    ["cursor", createCursorParser, [...texts.map((t) => cursor(t)), cursor('"k"', ',"session_id":"c1","timestamp_ms":17,"model_call_id":"m"'), cursor('"k"', ',"session_id":"c1"'), cursor('"k"', ',"session_id":"c1","timestamp_ms":-0.5e3')]],
    ["grok", createGrokParser, [...texts.map((t) => grok(t)), grok('"k"', '"s\\u0031"'), grok('"k"', "1")]],
  ] as const)("%s: the same events as the full parse, around a tool call", (_name, create, lines) => {
    // The common form is read without parsing the whole line.
    const parse = vi.spyOn(JSON, "parse");
    run(create as never, [lines[0]]);
    expect(parse.mock.calls.some(([l]) => l === lines[0])).toBe(false);
    parse.mockRestore();
    const all = [lines[0], tool(create), ...lines.slice(1)];
    const quick = run(create as never, all);
    const full = run(create as never, all.map(spread));
    expect(quick.events).toEqual(full.events);
    expect(quick.tokens()).toContain("kelime ");
  });
});

describe("claude", () => {
  const init = j({ type: "system", subtype: "init", session_id: "s", mcp_servers: [{ name: "velorin", status: "connected" }] });
  const delta = (text: string) => j({ type: "stream_event", event: { type: "content_block_delta", delta: { type: "text_delta", text } } });
  const use = (id: string, name: string, input: unknown = {}) => j({ type: "assistant", message: { content: [{ type: "tool_use", id, name, input }] } });
  const result = (id: string, content: unknown, extra = {}) => j({ type: "user", message: { content: [{ type: "tool_result", tool_use_id: id, content, ...extra }] } });

  it("streams tokens, names tools by their chat names, previews results and ignores lines after the end", () => {
    const r = run(createClaudeParser, [
      init,
      delta("Mer"),
      delta("haba"),
      use("t1", "mcp__velorin__search", { query: "kira" }),
      result("t1", [{ type: "text", text: searchResult }]),
      use("t2", "mcp__başka__search"),
      result("t2", "Error executing tool search: boom"),
      result("t9", "kimin?"),
      j({ type: "result", subtype: "success", result: "Merhaba", total_cost_usd: 0.02 }),
      delta("geç"),
    ]);
    expect(r.tokens()).toBe("Merhaba");
    expect(r.events.filter((e) => e.type === "tool_start").map((e) => [e.name, e.call_id])).toEqual([
      ["search_cases", "t1"],
      ["search_cases", "t2"],
    ]);
    const [ok, hidden] = r.events.filter((e) => e.type === "tool_result");
    expect(ok).toMatchObject({ name: "search_cases", summary: "2 karar", preview: { type: "cases", title: "1 karar: kira", cases: [{ point_id: 7, summary: "özet" }] } });
    expect(hidden).toEqual({ type: "tool_result", name: "search_cases", call_id: "t2", hidden: true });
    expect(r.types().at(-1)).toBe("done");
    expect(r.cb.onCost).toHaveBeenCalledWith(0.02);
    expect(r.finish).toHaveBeenCalledWith();
  });

  it("shows a spilled full text from its Read, or from the call's point_id when no Read came", () => {
    const spilled = "Error: output exceeds maximum allowed tokens. Output has been saved to /tmp/x.txt";
    const withRead = run(createClaudeParser, [
      init,
      use("f1", "mcp__velorin__get_full_text", { point_id: "42", collection: "ceza" }),
      result("f1", spilled),
      use("r1", "Read", { file_path: "/tmp/x.txt" }),
      result("r1", `     1\t${j({ provenance: { point_id: 42, daire: "1. CD", esas_no: "2021/5" } })}`),
      j({ type: "result", subtype: "success" }),
    ]);
    expect(withRead.events.filter((e) => e.type === "tool_result")).toEqual([
      { type: "tool_result", name: "read_case", call_id: "f1", summary: "Tam metin okundu (uzun karar)", preview: expect.objectContaining({ type: "case_detail", title: "1. CD E. 2021/5", point_id: 42 }) },
    ]);
    const noRead = run(createClaudeParser, [init, use("f1", "mcp__velorin__get_full_text", { point_id: "42", collection: "ceza" }), result("f1", spilled), j({ type: "result", subtype: "success" })]);
    expect(noRead.events.find((e) => e.type === "tool_result")?.preview).toEqual({ type: "case_detail", title: "Karar", point_id: 42, collection: "ceza" });
  });

  it("counts tool starts and asks for the stop at the 26th", () => {
    const lines = [init, ...Array.from({ length: 26 }, (_, i) => use(`t${i}`, "mcp__velorin__search"))];
    const r = run(createClaudeParser, lines);
    expect(r.cb.onToolLimit).toHaveBeenCalledTimes(1);
  });

  it("reads rate-limit windows", async () => {
    const { useEngineUsageStore } = await import("../../usage");
    run(createClaudeParser, [j({ type: "rate_limit_event", rate_limit_info: { status: "allowed", rateLimitType: "five_hour", resetsAt: 1800000000, utilization: 0.4 } })]);
    expect(useEngineUsageStore.getState().limits.five_hour).toEqual({ utilization: 0.4, resetsAt: 1800000000, status: "allowed", window: "five_hour" });
  });
});

describe("codex", () => {
  const mcp = (type: string, id: string, extra = {}) => j({ type, item: { id, type: "mcp_tool_call", server: "velorin", tool: "get_article", arguments: { kisaltma: "TBK", madde_no: 344 }, ...extra } });
  it("does not repeat a streamed message and separates two messages with a blank line", () => {
    const r = run(createCodexParser, [
      j({ type: "agent_message.delta", item_id: "m1", delta: "Bir" }),
      j({ type: "agent_message.delta", item_id: "m1", delta: "inci" }),
      j({ type: "item.completed", item: { id: "m1", type: "agent_message", text: "Birinci" } }),
      mcp("item.started", "c1"),
      mcp("item.completed", "c1", { result: { content: [{ type: "text", text: j({ kisaltma: "TBK", madde_no: 344, text: "Kira bedeli…" }) }] } }),
      mcp("item.completed", "c2", { status: "failed" }),
      j({ type: "item.completed", item: { id: "m2", type: "agent_message", text: "İkinci" } }),
      j({ type: "turn.completed", usage: { input_tokens: 10, cached_input_tokens: 2, output_tokens: 3, reasoning_output_tokens: "x" } }),
    ]);
    expect(r.tokens()).toBe("Birinci\n\nİkinci");
    expect(r.events.filter((e) => e.type === "tool_start")).toHaveLength(2);
    expect(r.events.filter((e) => e.type === "tool_result")).toEqual([
      { type: "tool_result", name: "search_mevzuat", call_id: "c1", summary: "TBK m. 344 okundu", preview: { type: "mevzuat_madde", title: "TBK 344. madde", content: "Kira bedeli…", kisaltma: "TBK", madde_no: 344 } },
      { type: "tool_result", name: "search_mevzuat", call_id: "c2", hidden: true },
    ]);
    expect(r.cb.onUsage).toHaveBeenCalledWith({ input: 10, cached: 2, output: 3, reasoning: 0 });
    expect(r.finish).toHaveBeenCalledWith();
  });
});

describe("antigravity", () => {
  const step = (i: number, extra: Record<string, unknown>) => j({ event: "step_update", step_update: { step_index: i, ...extra } });
  const tool = (i: number, state: string, info: Record<string, unknown> = {}) =>
    step(i, { step_type: "tool", state, tool_info: { name: "call_mcp_tool", parameters: { ServerName: "velorin", ToolName: "search", Arguments: { query: "q" } }, ...info } });

  it("reads an empty tool output through the reader before the turn ends", async () => {
    const fetchOutput = vi.fn(async () => searchResult);
    const r = run(createAntigravityParser as never, [
      j({ event: "init", conversation_id: "agc" }),
      step(0, { step_type: "agent_response", text_delta: "A" }),
      tool(1, "ACTIVE"),
      tool(1, "DONE", { output: "" }),
      step(2, { step_type: "agent_response", text_delta: "B" }),
      j({ event: "result", result: { status: "SUCCESS", usage: { input_tokens: 5, cache_read_tokens: 1, output_tokens: 2, thinking_tokens: 1 } } }),
      step(3, { step_type: "agent_response", text_delta: "geç" }),
    ], { fetchOutput } as never);
    expect(fetchOutput).toHaveBeenCalledWith("agc", 1);
    await vi.waitFor(() => expect(r.finish).toHaveBeenCalled());
    expect(r.tokens()).toBe("A\n\nB");
    expect(r.types()).toEqual(["token", "tool_start", "token", "tool_result", "done"]);
    expect(r.parser.closing!()).toBe(true);
  });

  it("an interrupted error result reports no usage and shows no error", async () => {
    const r = run(createAntigravityParser as never, [j({ event: "result", result: { status: "ERROR", error: "interrupted", usage: { input_tokens: 1 } } })]);
    await vi.waitFor(() => expect(r.finish).toHaveBeenCalled());
    expect(r.cb.onUsage).not.toHaveBeenCalled();
    expect(r.types()).toEqual(["done"]);
  });
});

describe("cursor", () => {
  const call = (id: string, subtype: string, result?: unknown) =>
    j({ type: "tool_call", subtype, call_id: id, tool_call: { mcpToolCall: { args: { providerIdentifier: "velorin", toolName: "get_full_text", args: { point_id: 3 } }, result } } });
  it("counts only streamed deltas, separates text after a tool, and reads a spilled output", async () => {
    const fetchOutput = vi.fn(async () => j({ point_id: 3, daire: "HGK" }));
    const r = run(createCursorParser as never, [
      j({ type: "system", subtype: "init", session_id: "cs" }),
      j({ type: "assistant", timestamp_ms: 1, message: { content: [{ text: "Önce\n" }] } }),
      j({ type: "assistant", message: { content: [{ text: "tekrar" }] } }),
      call("1", "started"),
      call("1", "completed", { success: { content: [{ text: { outputLocation: { filePath: "/tmp/out.txt" } } }] } }),
      j({ type: "assistant", timestamp_ms: 2, message: { content: [{ text: "Sonra" }] } }),
      j({ type: "result", session_id: "cs", usage: { inputTokens: 1, cacheReadTokens: 2, cacheWriteTokens: 3, outputTokens: 4 } }),
    ], { fetchOutput } as never);
    await vi.waitFor(() => expect(r.finish).toHaveBeenCalled());
    expect(fetchOutput).toHaveBeenCalledWith("/tmp/out.txt");
    expect(r.tokens()).toBe("Önce\n\nSonra");
    expect(r.events.find((e) => e.type === "tool_result")).toMatchObject({ call_id: "cursor-1", summary: "Tam metin okundu", preview: { type: "case_detail", title: "HGK", point_id: 3 } });
    expect(r.cb.onUsage).toHaveBeenCalledWith({ input: 6, cached: 2, output: 4, reasoning: 0 });
  });
});

describe("grok", () => {
  const upd = (u: Record<string, unknown>) => j({ method: "session/update", params: { update: u } });
  it("starts a call when a later update names it, and ignores a completed unnamed call", () => {
    const r = run(createGrokParser, [
      j({ type: "session", sessionId: "gs" }),
      upd({ sessionUpdate: "agent_message_chunk", content: { type: "text", text: "Bakıyorum" } }),
      upd({ sessionUpdate: "tool_call", toolCallId: "a", title: "use_tool", rawInput: null }),
      upd({ sessionUpdate: "tool_call_update", toolCallId: "a", rawInput: j({ tool_name: "velorin__search", arguments: { query: "q" } }) }),
      upd({ sessionUpdate: "tool_call_update", toolCallId: "a", status: "completed", content: [{ content: { text: searchResult } }] }),
      upd({ sessionUpdate: "tool_call", toolCallId: "b", title: "shell" }),
      upd({ sessionUpdate: "tool_call_update", toolCallId: "b", status: "completed", content: [{ text: "x" }] }),
      upd({ sessionUpdate: "agent_message_chunk", content: [{ text: "Buldum" }] }),
      j({ type: "result", stopReason: "max_tokens", usage: { input_tokens: 4, cache_read_input_tokens: 1, output_tokens: 2 } }),
    ]);
    expect(r.cb.onSession).toHaveBeenCalledWith("gs");
    expect(r.events.filter((e) => e.type === "tool_start")).toEqual([{ type: "tool_start", name: "search_cases", args: { query: "q" }, call_id: "grok-a" }]);
    expect(r.events.filter((e) => e.type === "tool_result")).toHaveLength(1);
    expect(r.tokens()).toBe("Bakıyorum\n\nBuldum\n\n_(Cevap uzunluk sınırına ulaştı.)_");
    expect(r.cb.onUsage).toHaveBeenCalledWith({ input: 5, cached: 1, output: 2, reasoning: 0 });
    expect(r.types().at(-1)).toBe("done");
  });

  it("fails with the Grok text of an error line", () => {
    const r = run(createGrokParser, [j({ type: "error", message: "401 Unauthorized" })]);
    expect((r.finish.mock.calls[0][0] as EngineError).message).toBe(MSG.grokLogin);
    expect(r.parser.closing!()).toBe(true);
  });
});

describe("opencode", () => {
  const text = (id: string, t: string, end = true) => j({ type: "text", sessionID: "ses_1", part: { id, type: "text", text: t, time: end ? { end: 1 } : {} } });
  it.each([
    [0, "_(Model cevap metni döndürmedi. Yeniden deneyin ya da başka bir model seçin.)_", null],
    [1, "", "OpenCode beklenmedik biçimde kapandı (çıkış kodu 1)."],
  ])("with no text, exit %i", (code, shown, error) => {
    const r = run(createOpencodeParser, [text("p0", "yarım", false)]);
    r.parser.end!({ code, stderr: "" });
    expect(r.tokens()).toBe(shown);
    expect(r.types().at(-1)).toBe("done");
    const e = r.finish.mock.calls[0][0];
    expect(e ? (e as Error).message : null).toBe(error);
  });

  it("handles final parts once, tool results and the turn's usage", () => {
    const tool = { id: "t1", type: "tool", tool: "velorin_search", callID: "c1", state: { status: "completed", input: { query: "q" }, output: searchResult } };
    const r = run(createOpencodeParser, [
      text("p1", "Bir"),
      text("p1", "Bir"),
      j({ type: "tool_use", part: tool }),
      j({ type: "tool_use", part: { ...tool, id: "t2", callID: "c2", tool: "bash", state: { status: "completed" } } }),
      j({ type: "step_finish", part: { id: "s1", tokens: { input: 1, output: 1, reasoning: 0, cache: { read: 0, write: 0 } }, cost: 0.1 } }),
      j({ type: "velorin_turn", parts: [tool, { id: "p2", type: "text", text: "İki", time: { end: 2 } }], usage: { input: 3, cache_read: 1, cache_write: 1, output: 2, reasoning: 0, cost: 0.2 } }),
    ]);
    r.parser.end!({ code: 0, stderr: null });
    expect(r.tokens()).toBe("Bir\n\nİki");
    expect(r.events.filter((e) => e.type === "tool_start")).toEqual([{ type: "tool_start", name: "search_cases", args: { query: "q" }, call_id: "opencode-c1" }]);
    expect(r.cb.onUsage).toHaveBeenCalledWith({ input: 5, cached: 1, output: 2, reasoning: 0, cost: 0.2 });
    expect(r.finish).toHaveBeenCalledWith();
  });
});
