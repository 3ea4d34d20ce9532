// OpenCode's run JSON lines and the host's per-turn "velorin_turn" line.
// A part counts once, when it is final; the turn ends with the engine's
// final event (`end`), which decides between an answer and an error.
import type { StreamEventHandler } from "../../../chat/types";
import { EngineError, opencodeErrorText } from "../../messages";
import type { Usage } from "../../usage";
import { isObj, jsonLine, num, ParserBase, separatorAfter, str, type EngineParser, type ParserCallbacks } from "../tools";

type Obj = Record<string, unknown>;

const NO_TEXT_NOTE = "_(Model cevap metni döndürmedi. Yeniden deneyin ya da başka bir model seçin.)_";

function stepUsage(tokens: Obj, cost: unknown): Usage {
  const cache = isObj(tokens.cache) ? tokens.cache : {};
  return {
    input: num(tokens.input) + num(cache.read) + num(cache.write),
    cached: num(cache.read),
    output: num(tokens.output),
    reasoning: num(tokens.reasoning),
    cost: num(cost),
  };
}

export function createOpencodeParser(emit: StreamEventHandler, cb: ParserCallbacks): EngineParser {
  const p = new ParserBase(emit, cb);
  const handled = new Set<string>();
  const steps = new Map<string, Usage>();
  let turnUsage: Usage | null = null;
  let written = false;
  let last = "";
  let firstError = "";
  let session = "";
  let ended = false;

  const handlePart = (part: Obj) => {
    const key = typeof part.id === "string" && part.id ? part.id : part.callID !== undefined ? `call:${str(part.callID)}` : "";
    if (key && handled.has(key)) return;
    const state = isObj(part.state) ? part.state : {};
    const final =
      part.type === "text" ? isObj(part.time) && part.time.end !== undefined && part.time.end !== null : part.type === "tool" ? state.status === "completed" || state.status === "error" : true;
    if (!final) return;
    if (key) handled.add(key);
    if (part.type === "text") {
      const t = str(part.text);
      if (!t.trim()) return;
      const shown = written ? separatorAfter(last) + t : t;
      p.send({ type: "token", text: shown });
      written = true;
      last = shown;
      return;
    }
    if (part.type === "tool" && typeof part.tool === "string" && part.tool.startsWith("velorin_")) {
      const name = part.tool.slice("velorin_".length);
      const callId = `opencode-${part.callID !== undefined ? str(part.callID) : part.id !== undefined ? str(part.id) : handled.size}`;
      const args = isObj(state.input) ? state.input : {};
      p.toolStart(name, args, callId);
      const out = state.status === "completed" ? str(state.output) : "";
      p.result(name, callId, args, out, ["error executing tool", "mcp error"], true);
    }
  };

  return {
    finished: () => p.done,
    onLine(line) {
      if (p.done || ended) return;
      const j = jsonLine(line);
      if (!j) return;
      if (typeof j.sessionID === "string" && j.sessionID && j.sessionID !== session) {
        session = j.sessionID;
        cb.onSession?.(session);
      }
      const part = isObj(j.part) ? j.part : null;
      if ((j.type === "text" || j.type === "tool_use") && part) return handlePart(part);
      if (j.type === "step_finish" && part && typeof part.id === "string" && isObj(part.tokens)) {
        steps.set(part.id, stepUsage(part.tokens, part.cost));
        return;
      }
      if (j.type === "error") {
        if (!firstError) {
          const e = isObj(j.error) ? j.error : {};
          const data = isObj(e.data) ? e.data : {};
          firstError = str(data.message) || str(e.name) || "bilinmeyen hata";
        }
        return;
      }
      if (j.type === "velorin_turn") {
        if (Array.isArray(j.parts)) for (const pt of j.parts) if (isObj(pt)) handlePart(pt);
        if (isObj(j.usage)) {
          const u = j.usage;
          turnUsage = { input: num(u.input) + num(u.cache_read) + num(u.cache_write), cached: num(u.cache_read), output: num(u.output), reasoning: num(u.reasoning), cost: num(u.cost) };
        }
      }
    },
    end({ code, stderr }) {
      if (ended || p.done) return;
      ended = true;
      let usage = turnUsage;
      if (!usage && steps.size) {
        usage = { input: 0, cached: 0, output: 0, reasoning: 0, cost: 0 };
        for (const s of steps.values()) {
          usage = { input: usage.input + s.input, cached: usage.cached + s.cached, output: usage.output + s.output, reasoning: usage.reasoning + s.reasoning, cost: num(usage.cost) + num(s.cost) };
        }
      }
      if (usage && (usage.input || usage.output)) cb.onUsage?.(usage);
      if (firstError || (code !== 0 && !written)) {
        const raw = firstError || str(stderr);
        const message = raw
          ? opencodeErrorText(raw)
          : `OpenCode beklenmedik biçimde kapandı${code !== 0 && code !== null ? ` (çıkış kodu ${code})` : ""}.`;
        p.send({ type: "done" });
        return p.finish(new EngineError(message, raw));
      }
      if (!written) p.send({ type: "token", text: NO_TEXT_NOTE });
      p.send({ type: "done" });
      p.finish();
    },
  };
}
