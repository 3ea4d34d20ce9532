// Antigravity's stream lines. A tool step without output has its output
// read through the reader; the turn ends only after every read settled, so
// such a result still reaches the chat before "done".
import type { StreamEventHandler } from "../../../chat/types";
import { antigravityErrorText } from "../../messages";
import { isObj, lineParser, num, ParserBase, str, type EngineParser, type ParserCallbacks } from "../tools";

export type AgyOutputReader = (conversationId: string, step: number) => Promise<string>;

export function createAntigravityParser(emit: StreamEventHandler, cb: ParserCallbacks & { fetchOutput?: AgyOutputReader }): EngineParser {
  const p = new ParserBase(emit, cb);
  const started = new Set<number>();
  let written = false;
  let lastStep = -1;
  let conversation = "";

  return lineParser(p, (j) => {
    if (j.event === "init" && typeof j.conversation_id === "string") {
      conversation = j.conversation_id;
      cb.onConversation?.(conversation);
      return;
    }
    if (j.event === "step_update" && isObj(j.step_update)) {
      const s = j.step_update;
      if (typeof s.conversation_id === "string" && s.conversation_id) conversation = s.conversation_id;
      const index = num(s.step_index);
      if (s.step_type === "agent_response") {
        if (typeof s.text_delta === "string" && s.text_delta !== "") {
          p.send({ type: "token", text: written && index !== lastStep ? `\n\n${s.text_delta}` : s.text_delta });
          written = true;
          lastStep = index;
        }
        return;
      }
      const info = isObj(s.tool_info) ? s.tool_info : {};
      const params = isObj(info.parameters) ? info.parameters : {};
      if (s.step_type !== "tool" || info.name !== "call_mcp_tool" || params.ServerName !== "velorin") return;
      const name = str(params.ToolName) || "velorin";
      const callId = `agy-${index}`;
      const args = isObj(params.Arguments) ? params.Arguments : {};
      if (!started.has(index)) {
        started.add(index);
        p.toolStart(name, args, callId);
      }
      if (s.state === "ACTIVE") return;
      if (s.state === "ERROR" || (info.error !== undefined && info.error !== null)) return p.hidden(name, callId);
      const output = str(info.output);
      if (output === "" && cb.fetchOutput && conversation) {
        p.track(
          cb
            .fetchOutput(conversation, index)
            .catch(() => "")
            .then((text) => p.result(name, callId, args, typeof text === "string" ? text : "", undefined, true)),
        );
      } else {
        p.result(name, callId, args, output);
      }
      return;
    }
    if (j.event === "result" && isObj(j.result)) {
      p.closing = true;
      const r = j.result;
      if (typeof r.conversation_id === "string" && r.conversation_id) cb.onConversation?.(r.conversation_id);
      const interrupted = r.error === "interrupted";
      const u = isObj(r.usage) ? r.usage : {};
      if (!interrupted) cb.onUsage?.({ input: num(u.input_tokens), cached: num(u.cache_read_tokens), output: num(u.output_tokens), reasoning: num(u.thinking_tokens) });
      if (!written && typeof r.response === "string" && r.response) p.send({ type: "token", text: r.response });
      if (r.status !== undefined && r.status !== null && r.status !== "SUCCESS" && !interrupted) {
        cb.onError?.(str(r.error));
        p.send({ type: "error", message: antigravityErrorText(str(r.error)) });
      }
      void p.finishAfterReads();
    }
  });
}
