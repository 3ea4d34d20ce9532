// Reads an answer stream of server-sent lines ("data: " + one JSON record per
// line) as the bytes arrive, so each record reaches the chat the moment its
// line is complete.
import type { ChatStreamEvent, StreamEventHandler } from "./types";

export const BROKEN_STREAM_TEXT = "Bağlantı yarıda kesildi.";

function abortError(): DOMException {
  return new DOMException("The operation was aborted.", "AbortError");
}

// Delivers every record of the stream to onEvent and resolves true when a
// "done" or "error" record came. A line that is not valid JSON, and any
// exception thrown while handling a line, skips that line only. An
// unfinished last line is dropped. After the signal fired the read fails
// with an abort error, also when the body happens to end cleanly instead, so
// a stopped answer never receives a late record.
export async function readEventStream(
  body: ReadableStream<Uint8Array>,
  onEvent: StreamEventHandler,
  signal?: AbortSignal,
): Promise<boolean> {
  const reader = body.getReader();
  // One decoder for the whole stream: in streaming mode it holds back the
  // bytes of a character split between two chunks.
  const decoder = new TextDecoder("utf-8");
  let pending = "";
  let terminal = false;

  const handleLine = (line: string) => {
    if (!line.startsWith("data: ")) return;
    try {
      const record: unknown = JSON.parse(line.slice(6));
      if (record === null || typeof record !== "object" || Array.isArray(record)) return;
      const event = record as ChatStreamEvent;
      if (event.type === "done" || event.type === "error") terminal = true;
      onEvent(event);
    } catch {
      // A broken line or a failing handler costs that line only.
    }
  };

  try {
    for (;;) {
      if (signal?.aborted) throw abortError();
      const { done, value } = await reader.read();
      if (signal?.aborted) throw abortError();
      if (done) break;
      pending += decoder.decode(value, { stream: true });
      if (!pending.includes("\n")) continue;
      const lines = pending.split("\n");
      pending = lines.pop() ?? "";
      for (const line of lines) {
        if (signal?.aborted) throw abortError();
        handleLine(line);
      }
    }
  } finally {
    reader.cancel().catch(() => {});
  }
  return terminal;
}
