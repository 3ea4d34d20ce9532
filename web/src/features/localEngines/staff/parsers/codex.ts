// Codex's exec-format lines (the host writes the app-server mode's
// notifications in the same format). Streamed agent-message deltas are not
// repeated when the completed item arrives.
import type { StreamEventHandler } from "../../../chat/types";
import { isObj, jsonLine, num, ParserBase, str, type EngineParser, type ParserCallbacks } from "../tools";

export function createCodexParser(emit: StreamEventHandler, cb: ParserCallbacks): EngineParser {
  const p = new ParserBase(emit, cb);
  const started = new Set<string>();
  const streamed = new Set<string>();
  let written = false;
  let lastError = "";

  const start = (item: Record<string, unknown>) => {
    const id = str(item.id);
    if (started.has(id)) return;
    started.add(id);
    p.toolStart(str(item.tool), item.arguments, id);
  };
  const text = (t: string, blankBefore: boolean) => {
    p.send({ type: "token", text: blankBefore && written ? `\n\n${t}` : t });
    written = true;
  };

  return {
    finished: () => p.done,
    lastError: () => lastError,
    onLine(line) {
      if (p.done) return;
      const j = jsonLine(line);
      if (!j) return;
      const item = isObj(j.item) ? j.item : null;
      switch (j.type) {
        case "thread.started":
          if (typeof j.thread_id === "string" && j.thread_id) cb.onThread?.(j.thread_id);
          return;
        case "item.started":
          if (item && item.type === "mcp_tool_call" && item.server === "velorin") start(item);
          return;
        case "agent_message.delta": {
          if (typeof j.delta !== "string" || j.delta === "") return;
          const key = str(j.item_id);
          const first = !streamed.has(key);
          streamed.add(key);
          text(j.delta, first);
          return;
        }
        case "item.completed":
          if (!item) return;
          if (item.type === "agent_message" && typeof item.text === "string") {
            if (!streamed.has(str(item.id))) text(item.text, true);
          } else if (item.type === "mcp_tool_call" && item.server === "velorin") {
            start(item);
            const result = isObj(item.result) ? item.result : {};
            const parts = Array.isArray(result.content) ? result.content.filter((c) => isObj(c) && c.type === "text") : [];
            const out = parts.length ? parts.map((c) => str((c as Record<string, unknown>).text)).join("") : result.structured_content !== undefined ? JSON.stringify(result.structured_content) : "";
            const name = str(item.tool);
            if ((item.error !== undefined && item.error !== null) || item.status === "failed") p.hidden(name, str(item.id));
            else p.result(name, str(item.id), item.arguments, out);
          } else if (item.type === "error" && item.message !== undefined) {
            console.warn("[codex]", item.message);
          }
          return;
        case "turn.completed": {
          const u = isObj(j.usage) ? j.usage : null;
          if (u) cb.onUsage?.({ input: num(u.input_tokens), cached: num(u.cached_input_tokens), output: num(u.output_tokens), reasoning: num(u.reasoning_output_tokens) });
          p.send({ type: "done" });
          return p.finish();
        }
        case "turn.interrupted":
          p.send({ type: "done" });
          return p.finish();
        case "error":
          lastError = str(j.message);
          return;
        case "turn.failed": {
          const e = isObj(j.error) ? j.error : {};
          const message = str(e.message) || lastError || "Codex hata verdi";
          p.send({ type: "error", message: message.slice(0, 300) });
          p.send({ type: "done" });
          return p.finish();
        }
      }
    },
  };
}
