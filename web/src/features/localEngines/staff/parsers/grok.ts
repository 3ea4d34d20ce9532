// Grok's Agent Client Protocol updates, plus the host's own session, notice,
// result and error lines. A tool call is the service's only once some update
// names a "velorin__" tool; until then it stays unnamed and silent.
import type { StreamEventHandler } from "../../../chat/types";
import { EngineError, grokErrorText } from "../../messages";
import { isObj, lineParser, lineShape, num, ParserBase, separatorAfter, shape, str, textOfShape, type EngineParser, type ParserCallbacks } from "../tools";

// A streamed text chunk as the CLI prints it.
const TEXT_CHUNK = lineShape`{"jsonrpc":"2.0","method":"session/update","params":{"sessionId":${shape.plain},"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":${shape.text}}}}}`;

const VELORIN_TOOL = /(?:^(?:mcp__)?|[^A-Za-z0-9_])velorin__([A-Za-z0-9_]+)/;
const NAME_KEYS = ["tool_name", "toolName", "name", "tool"];
const ARG_KEYS = ["arguments", "args", "input", "params", "parameters"];
const STOP_NOTES: Record<string, string> = {
  refusal: "\n\n_(Grok bu isteğe yanıt vermeyi reddetti.)_",
  max_tokens: "\n\n_(Cevap uzunluk sınırına ulaştı.)_",
  max_turn_requests: "\n\n_(Grok tur sınırına ulaştı; cevap durduruldu.)_",
};

type Obj = Record<string, unknown>;
interface Call {
  title?: unknown;
  rawInput?: unknown;
  meta?: unknown;
  name?: string;
  args?: Obj;
  done?: boolean;
}

function objectOf(v: unknown): Obj | null {
  if (isObj(v)) return v;
  if (typeof v === "string") {
    try {
      const parsed: unknown = JSON.parse(v);
      return isObj(parsed) ? parsed : null;
    } catch {
      return null;
    }
  }
  return null;
}

function toolNameOf(candidate: unknown): string | null {
  if (typeof candidate !== "string") return null;
  const m = VELORIN_TOOL.exec(candidate) ?? VELORIN_TOOL.exec(` ${candidate}`);
  return m ? m[1] : null;
}

function contentText(list: unknown): string {
  if (!Array.isArray(list)) return "";
  return list.map((c) => (isObj(c) ? (isObj(c.content) ? str(c.content.text) : str(c.text)) : "")).join("");
}

function outputText(v: unknown): string {
  if (typeof v === "string") return v;
  if (!isObj(v)) return v === undefined || v === null ? "" : JSON.stringify(v);
  if (Array.isArray(v.content)) return contentText(v.content);
  for (const k of ["result", "output", "text"]) if (v[k] !== undefined) return outputText(v[k]);
  return JSON.stringify(v);
}

export function createGrokParser(emit: StreamEventHandler, cb: ParserCallbacks): EngineParser {
  const p = new ParserBase(emit, cb);
  const calls = new Map<string, Call>();
  let written = false;
  let toolSince = false;
  let last = "";

  const text = (t: string) => {
    if (!t) return;
    const shown = written && toolSince ? separatorAfter(last) + t : t;
    p.send({ type: "token", text: shown });
    written = true;
    last = shown;
    toolSince = false;
  };

  const onToolUpdate = (u: Obj) => {
    toolSince = true;
    const id = typeof u.toolCallId === "string" && u.toolCallId ? u.toolCallId : `n${calls.size}`;
    const call = calls.get(id) ?? {};
    calls.set(id, call);
    if (u.title !== undefined) call.title = u.title;
    if (u.rawInput !== undefined && u.rawInput !== null) call.rawInput = u.rawInput;
    if (u._meta !== undefined) call.meta = u._meta;
    if (call.done) return;
    const callId = `grok-${id}`;
    if (!call.name) {
      const raw = objectOf(call.rawInput) ?? {};
      const meta = objectOf(call.meta) ?? {};
      const candidates = [...NAME_KEYS.map((k) => raw[k]), call.title, meta.toolName, meta.tool_name];
      const name = candidates.map(toolNameOf).find((n) => n !== null);
      if (!name) return;
      call.name = name;
      const fromKey = ARG_KEYS.map((k) => objectOf(raw[k])).find((o) => o !== null);
      if (fromKey) call.args = fromKey;
      else {
        const rest: Obj = { ...raw };
        for (const k of [...NAME_KEYS, "server", "server_name"]) delete rest[k];
        call.args = rest;
      }
      p.toolStart(name, call.args, callId);
    }
    if (u.status !== "completed" && u.status !== "failed") return;
    call.done = true;
    if (u.status === "failed") return p.hidden(call.name, callId);
    const out = Array.isArray(u.content) && u.content.length ? contentText(u.content) : outputText(u.rawOutput);
    p.result(call.name, callId, call.args, out, ["error executing tool", "mcp error", "tool error"], true);
  };

  const quick = (line: string) => {
    const chunk = textOfShape(line, TEXT_CHUNK);
    if (chunk === undefined) return false;
    text(chunk);
    return true;
  };

  return lineParser(p, (j) => {
    if (j.method === "session/update") {
      const u = isObj(j.params) && isObj(j.params.update) ? j.params.update : {};
      if (u.sessionUpdate === "agent_message_chunk") {
        const items = Array.isArray(u.content) ? u.content : [u.content];
        text(items.map((c) => (isObj(c) && (c.type === undefined || c.type === "text") ? str(c.text) : "")).join(""));
      } else if (u.sessionUpdate === "tool_call" || u.sessionUpdate === "tool_call_update") {
        onToolUpdate(u);
      }
      return;
    }
    if (j.type === "session") {
      if (typeof j.sessionId === "string" && j.sessionId) cb.onSession?.(j.sessionId);
      return;
    }
    if (j.type === "notice") {
      if (typeof j.text === "string") p.send({ type: "token", text: `_(${j.text})_\n\n` });
      return;
    }
    if (j.type === "error") {
      p.closing = true;
      const message = str(j.message);
      p.send({ type: "done" });
      return p.finish(new EngineError(grokErrorText(message), message));
    }
    if (j.type === "result") {
      p.closing = true;
      const u = isObj(j.usage) ? j.usage : {};
      const cached = num(u.cacheReadInputTokens ?? u.cachedInputTokens ?? u.cache_read_input_tokens);
      const input = u.inputTokens !== undefined ? num(u.inputTokens) : num(u.input_tokens) + cached;
      const output = num(u.outputTokens ?? u.output_tokens);
      const reasoning = num(u.reasoningTokens ?? u.reasoning_tokens);
      if (input !== 0 || output !== 0) cb.onUsage?.({ input, cached, output, reasoning });
      const note = typeof j.stopReason === "string" && Object.hasOwn(STOP_NOTES, j.stopReason) ? STOP_NOTES[j.stopReason] : "";
      text(note);
      p.send({ type: "done" });
      p.finish();
    }
  }, {}, quick);
}
