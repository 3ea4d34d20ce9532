// Throughput of each engine parser over a 10,000-line turn (text deltas in
// the form each CLI prints them, with a tool call every 200 lines), in lines
// per second, beside the goal: five
// times the rate at which the host delivers engine events to the page, so
// parsing never limits a turn. bench/local_engines/engine_latency.mjs
// measures that rate in the real window and in Chromium and passes the
// fastest as VZ_ENGINE_EVENT_RATE; alone, the figure last measured here is
// used. Run with `npm run bench:parsers`; it prints figures and never fails.
import { bench, describe } from "vitest";

import type { EngineParser, ParserCallbacks } from "../tools";
import { createAntigravityParser } from "./agy";
import { createClaudeParser } from "./claude";
import { createCodexParser } from "./codex";
import { createCursorParser } from "./cursor";
import { createGrokParser } from "./grok";
import { createOpencodeParser } from "./opencode";

const LINES = 10_000;
// Engine events per second into the page, last measured on a loaded machine.
const DELIVERY_RATE = Number(process.env.VZ_ENGINE_EVENT_RATE) || 100_000;
const GOAL = 5 * DELIVERY_RATE;
const j = JSON.stringify;
const result = j({ hits: [{ provenance: { point_id: 1, collection: "hukuk", daire: "3. HD" }, snippet: "özet" }] });

const turns: Record<string, { create: (e: never, cb: ParserCallbacks) => EngineParser; line: (i: number) => string }> = {
  claude: {
    create: createClaudeParser as never,
    line: (i) =>
      i % 200 === 0
        ? j({ type: "assistant", message: { content: [{ type: "tool_use", id: `t${i}`, name: "mcp__velorin__search", input: { query: "kira" } }] } })
        : i % 200 === 1
          ? j({ type: "user", message: { content: [{ type: "tool_result", tool_use_id: `t${i - 1}`, content: result }] } })
          : j({ type: "stream_event", event: { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: "kelime " } }, session_id: "s1", parent_tool_use_id: null, uuid: `u${i}` }),
  },
  codex: {
    create: createCodexParser as never,
    line: (i) =>
      i % 200 === 0
        ? j({ type: "item.completed", item: { id: `c${i}`, type: "mcp_tool_call", server: "velorin", tool: "search", arguments: {}, result: { content: [{ type: "text", text: result }] } } })
        : j({ type: "agent_message.delta", item_id: "m", delta: "kelime " }),
  },
  agy: {
    create: createAntigravityParser as never,
    line: (i) =>
      i % 200 === 0
        ? j({ event: "step_update", step_update: { step_index: i, step_type: "tool", state: "DONE", tool_info: { name: "call_mcp_tool", parameters: { ServerName: "velorin", ToolName: "search" }, output: result } } })
        : j({ event: "step_update", step_update: { step_index: 1, step_type: "agent_response", text_delta: "kelime " } }),
  },
  cursor: {
    create: createCursorParser as never,
    line: (i) =>
      i % 200 === 0
        ? j({ type: "tool_call", subtype: "completed", call_id: i, tool_call: { mcpToolCall: { args: { providerIdentifier: "velorin", toolName: "search" }, result: { success: { content: [{ text: { text: result } }] } } } } })
        : j({ type: "assistant", message: { role: "assistant", content: [{ type: "text", text: "kelime " }] }, session_id: "c1", timestamp_ms: i }),
  },
  grok: {
    create: createGrokParser as never,
    line: (i) =>
      i % 200 === 0
        ? j({ method: "session/update", params: { update: { sessionUpdate: "tool_call_update", toolCallId: `g${i}`, status: "completed", rawInput: { tool_name: "velorin__search" }, content: [{ text: result }] } } })
        : j({ jsonrpc: "2.0", method: "session/update", params: { sessionId: "s1", update: { sessionUpdate: "agent_message_chunk", content: { type: "text", text: "kelime " } } } }),
  },
  opencode: {
    create: createOpencodeParser as never,
    line: (i) =>
      i % 200 === 0
        ? j({ type: "tool_use", sessionID: "ses_1", part: { id: `p${i}`, type: "tool", tool: "velorin_search", callID: `c${i}`, state: { status: "completed", input: {}, output: result } } })
        : j({ type: "text", sessionID: "ses_1", part: { id: `p${i}`, type: "text", text: "kelime ", time: { end: 1 } } }),
  },
};

const noop = () => {};
const callbacks = { onFinish: noop, onToolLimit: noop, onUsage: noop, onSession: noop, onThread: noop, onConversation: noop, onCost: noop, onError: noop } as ParserCallbacks;

describe("engine parsers, 10,000-line turn", () => {
  for (const [name, turn] of Object.entries(turns)) {
    const lines = Array.from({ length: LINES }, (_, i) => turn.line(i));
    const runOnce = () => {
      const p = turn.create(noop as never, callbacks);
      for (const l of lines) p.onLine(l);
    };
    // The fastest of ten timed runs, printed as lines/s beside the goal (on
    // a loaded machine the fastest run is the one least disturbed), then
    // vitest's own figures.
    runOnce();
    let best = Infinity;
    for (let k = 0; k < 10; k++) {
      const t0 = performance.now();
      runOnce();
      best = Math.min(best, performance.now() - t0);
    }
    const rate = LINES / (best / 1000);
    console.log(`${name.padEnd(9)} ${Math.round(rate).toLocaleString("en")} lines/s (goal ≥ ${GOAL.toLocaleString("en")}: five times ${DELIVERY_RATE.toLocaleString("en")} events/s delivered)`);
    bench(name, runOnce, { iterations: 10 });
  }
});
