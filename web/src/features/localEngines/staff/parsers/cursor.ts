// Cursor Agent's stream-JSON lines. Only streamed text deltas count (the
// whole message repeated at the end is skipped); a tool output the agent
// spilled to a file is read through the reader before the turn ends.
import type { StreamEventHandler } from "../../../chat/types";
import { isObj, lineParser, lineShape, num, ParserBase, separatorAfter, shape, str, textOfShape, type EngineParser, type ParserCallbacks } from "../tools";

// A streamed text delta as the CLI prints it.
const TEXT_DELTA = lineShape`{"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":${shape.text}}]},"session_id":${shape.plain},"timestamp_ms":${shape.number}}`;

export type CursorOutputReader = (path: string) => Promise<string>;

export function createCursorParser(emit: StreamEventHandler, cb: ParserCallbacks & { fetchOutput?: CursorOutputReader }): EngineParser {
  const p = new ParserBase(emit, cb);
  const started = new Set<string>();
  let written = false;
  let toolSince = false;
  let last = "";

  const streamed = (delta: string) => {
    if (!delta) return;
    const text = written && toolSince ? separatorAfter(last) + delta : delta;
    p.send({ type: "token", text });
    written = true;
    last = text;
    toolSince = false;
  };
  const quick = (line: string) => {
    const delta = textOfShape(line, TEXT_DELTA);
    if (delta === undefined) return false;
    streamed(delta);
    return true;
  };

  return lineParser(p, (j) => {
    if (j.type === "system" && j.subtype === "init") {
      if (typeof j.session_id === "string" && j.session_id) cb.onSession?.(j.session_id);
      return;
    }
    if (j.type === "assistant") {
      if (j.model_call_id !== undefined || j.timestamp_ms === undefined) return;
      const content = isObj(j.message) && Array.isArray(j.message.content) ? j.message.content : [];
      return streamed(content.map((c) => (isObj(c) ? str(c.text) : "")).join(""));
    }
    if (j.type === "tool_call") {
      toolSince = true;
      const tc = isObj(j.tool_call) ? j.tool_call : {};
      const mcp = isObj(tc.mcpToolCall) ? tc.mcpToolCall : null;
      const a = mcp && isObj(mcp.args) ? mcp.args : null;
      if (!mcp || !a || a.providerIdentifier !== "velorin") return;
      const callId = `cursor-${j.call_id !== undefined ? str(j.call_id) : started.size}`;
      const name = str(a.toolName) || "velorin";
      const args = isObj(a.args) ? a.args : {};
      if (!started.has(callId)) {
        started.add(callId);
        p.toolStart(name, args, callId);
      }
      if (j.subtype !== "completed") return;
      const result = isObj(mcp.result) ? mcp.result : {};
      const success = isObj(result.success) ? result.success : null;
      if (!success || success.isError === true) return p.hidden(name, callId);
      const items = Array.isArray(success.content) ? success.content.filter(isObj) : [];
      const text = items.map((c) => (isObj(c.text) ? str(c.text.text) : "")).join("");
      const spilled = items.map((c) => (isObj(c.text) && isObj(c.text.outputLocation) ? str(c.text.outputLocation.filePath) : "")).find(Boolean);
      if (text === "" && spilled && cb.fetchOutput) {
        p.track(
          cb
            .fetchOutput(spilled)
            .catch(() => "")
            .then((t) => p.result(name, callId, args, typeof t === "string" ? t : "", undefined, true)),
        );
      } else {
        p.result(name, callId, args, text, undefined, true);
      }
      return;
    }
    if (j.type === "result") {
      p.closing = true;
      if (typeof j.session_id === "string" && j.session_id) cb.onSession?.(j.session_id);
      const u = isObj(j.usage) ? j.usage : null;
      if (u) cb.onUsage?.({ input: num(u.inputTokens) + num(u.cacheReadTokens) + num(u.cacheWriteTokens), cached: num(u.cacheReadTokens), output: num(u.outputTokens), reasoning: 0 });
      if (!written && typeof j.result === "string" && j.result) p.send({ type: "token", text: j.result });
      void p.finishAfterReads();
    }
  }, {}, quick);
}
