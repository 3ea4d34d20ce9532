// Claude Code's stream-JSON lines. A long decision text that Claude Code
// saves to a file reaches the chat through the Read that fetches the file,
// so a full-text call waits for that Read (or for the turn's end).
import type { StreamEventHandler } from "../../../chat/types";
import { EngineError, MSG } from "../../messages";
import { useEngineUsageStore } from "../../usage";
import { chatToolName, isObj, jsonLine, lineShape, mcpToolBaseName, ParserBase, shape, str, textOfShape, toolPreview, toolSummary, type EngineParser, type ParserCallbacks } from "../tools";

// A streamed text delta as the CLI prints it.
const TEXT_DELTA = lineShape`{"type":"stream_event","event":{"type":"content_block_delta",${shape.optional('"index":', shape.number)}"delta":{"type":"text_delta","text":${shape.text}}}${shape.members("session_id", "parent_tool_use_id", "uuid")}}`;

const SPILLED = /exceeds maximum allowed tokens|output has been saved to|persisted-output/i;

function resultText(content: unknown): string {
  if (typeof content === "string") return content;
  if (Array.isArray(content)) return content.map((c) => (isObj(c) ? str(c.text) : "")).join("");
  return "";
}

function rateLimit(j: Record<string, unknown>): void {
  const info = isObj(j.rate_limit_info) ? j.rate_limit_info : {};
  const windows = isObj(info.unifiedWindows) ? info.unifiedWindows : {};
  const type = typeof info.rateLimitType === "string" ? info.rateLimitType : "five_hour";
  const names = Object.keys(windows).length ? Object.keys(windows) : [type];
  for (const name of names) {
    const w = isObj(windows[name]) ? (windows[name] as Record<string, unknown>) : name === type || names.length === 1 ? info : {};
    if (w.utilization === undefined && w.status === undefined) continue;
    const reset = typeof w.resetsAt === "number" ? w.resetsAt : name === type && typeof info.resetsAt === "number" ? info.resetsAt : 0;
    const status = typeof w.status === "string" ? w.status : name === type && typeof info.status === "string" ? info.status : "";
    useEngineUsageStore.getState().setLimit({ utilization: typeof w.utilization === "number" ? w.utilization : 0, resetsAt: reset || undefined, status, window: name });
  }
}

export function createClaudeParser(emit: StreamEventHandler, cb: ParserCallbacks): EngineParser {
  const p = new ParserBase(emit, cb);
  const tools = new Map<string, { name: string; args: Record<string, unknown> }>();
  const reads = new Set<string>();
  const waiting: { id: string; name: string; args: Record<string, unknown> }[] = [];

  const fullText = (w: { id: string; args: Record<string, unknown> }, text?: string) => {
    let preview = text ? toolPreview("get_full_text", w.args, text) : undefined;
    if (!preview && w.args.point_id !== undefined) {
      preview = { type: "case_detail", title: "Karar", point_id: Number(w.args.point_id), collection: str(w.args.collection) };
    }
    p.send({ type: "tool_result", name: "read_case", call_id: w.id, summary: "Tam metin okundu (uzun karar)", preview });
  };

  return {
    finished: () => p.done,
    onLine(line) {
      if (p.done) return;
      const delta = typeof line === "string" ? textOfShape(line, TEXT_DELTA) : undefined;
      if (delta !== undefined) {
        if (delta !== "") p.send({ type: "token", text: delta });
        return;
      }
      const j = jsonLine(line);
      if (!j) return;
      if (j.type === "system" && j.subtype === "init") {
        const servers = Array.isArray(j.mcp_servers) ? j.mcp_servers : [];
        const velorin = servers.find((s) => isObj(s) && s.name === "velorin") as Record<string, unknown> | undefined;
        if (!velorin || velorin.status !== "connected") p.finish(new EngineError(MSG.mcp, velorin ? `velorin: ${str(velorin.status)}` : "velorin: yok"));
        return;
      }
      if (j.type === "rate_limit_event") return rateLimit(j);
      if (j.type === "stream_event") {
        const e = isObj(j.event) ? j.event : {};
        const d = isObj(e.delta) ? e.delta : {};
        if (e.type === "content_block_delta" && d.type === "text_delta" && typeof d.text === "string" && d.text !== "") p.send({ type: "token", text: d.text });
        return;
      }
      const content = isObj(j.message) && Array.isArray(j.message.content) ? j.message.content : [];
      if (j.type === "assistant") {
        for (const c of content) {
          if (!isObj(c) || c.type !== "tool_use") continue;
          const id = str(c.id);
          if (c.name === "Read") {
            reads.add(id);
            continue;
          }
          const name = mcpToolBaseName(str(c.name));
          const args = isObj(c.input) ? c.input : {};
          tools.set(id, { name, args });
          p.toolStart(name, args, id);
        }
        return;
      }
      if (j.type === "user") {
        for (const c of content) {
          if (!isObj(c) || c.type !== "tool_result") continue;
          const id = str(c.tool_use_id);
          const text = resultText(c.content);
          if (reads.has(id)) {
            const w = waiting.shift();
            if (w) fullText(w, text.replace(/^[ \t]*\d+\t/gm, ""));
            continue;
          }
          const tool = tools.get(id);
          if (!tool) continue;
          if (c.is_error === true || /^error executing tool/i.test(text)) {
            p.hidden(tool.name, id);
          } else if (tool.name === "get_full_text" && SPILLED.test(text)) {
            waiting.push({ id, ...tool });
          } else {
            const summary = tool.name === "WebSearch" ? "Web'de arandı" : tool.name === "WebFetch" ? "Sayfa okundu" : toolSummary(tool.name, text);
            p.send({ type: "tool_result", name: chatToolName(tool.name), call_id: id, summary, preview: toolPreview(tool.name, tool.args, text) });
          }
        }
        return;
      }
      if (j.type === "result") {
        if (typeof j.total_cost_usd === "number") cb.onCost?.(j.total_cost_usd);
        while (waiting.length) fullText(waiting.shift()!);
        const failed = j.is_error === true || (j.subtype !== undefined && j.subtype !== "success");
        p.send({ type: "done" });
        if (!failed) return p.finish();
        const errors = Array.isArray(j.errors) ? j.errors.map(str).filter(Boolean) : [];
        const message = (str(j.result) || errors[0] || str(j.subtype) || "Claude Code hata verdi").slice(0, 300);
        const raw = [...errors, str(j.result), str(j.subtype)].filter(Boolean).join("\n");
        p.finish(new EngineError(message, raw));
      }
    },
  };
}
