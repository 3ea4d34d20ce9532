// The sources of the current answer: while it streams, those of the text so
// far and the tool calls already finished; otherwise those of the latest
// assistant message.
import { useMemo } from "react";

import { collectMessageSources, useChatStore, type SourceRecord, type ToolCallRecord } from "../chat";

const NONE: SourceRecord[] = [];

export function useAnswerSources(): SourceRecord[] {
  const messages = useChatStore((s) => s.messages);
  const streaming = useChatStore((s) => s.isStreaming);
  const text = useChatStore((s) => s.streamingText);
  const tools = useChatStore((s) => s.activeTools);
  return useMemo(() => {
    if (streaming) {
      const toolCalls: ToolCallRecord[] = tools
        .filter((t) => t.status === "done")
        .map((t) => ({ name: t.name, args: t.args, result_summary: t.summary ?? "", preview: t.preview }));
      return collectMessageSources({ id: "streaming", role: "assistant", content: text, toolCalls });
    }
    for (let i = messages.length - 1; i >= 0; i--) {
      if (messages[i].role === "assistant") return collectMessageSources(messages[i]);
    }
    return NONE;
  }, [messages, streaming, text, tools]);
}
