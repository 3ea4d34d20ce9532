import { describe, expect, it } from "vitest";

import { readEventStream } from "./streamReader";
import type { ChatStreamEvent } from "./types";

const encoder = new TextEncoder();

function bodyOf(chunks: Array<string | Uint8Array>): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
}

async function read(chunks: Array<string | Uint8Array>) {
  const events: ChatStreamEvent[] = [];
  const finished = await readEventStream(bodyOf(chunks), (e) => events.push(e));
  return { events, finished };
}

// "ş" is two bytes in UTF-8; this splits a line inside that character.
const turkish = encoder.encode('data: {"type":"token","text":"başka"}\n');
const splitAt = turkish.indexOf(0xc5) + 1;

describe("readEventStream", () => {
  it.each([
    {
      name: "two events in one chunk arrive whole and in order",
      chunks: ['data: {"type":"token","text":"a"}\ndata: {"type":"token","text":"b"}\n'],
      texts: ["a", "b"],
    },
    {
      name: "an event split across two chunks arrives once, whole",
      chunks: ['data: {"type":"tok', 'en","text":"ab"}\n', 'data: {"type":"done"}\n'],
      texts: ["ab", undefined],
    },
    {
      name: "a line split inside a multi-byte character decodes intact",
      chunks: [turkish.slice(0, splitAt), turkish.slice(splitAt)],
      texts: ["başka"],
    },
    {
      name: "a bad JSON line between two good ones is skipped",
      chunks: ['data: {"type":"token","text":"a"}\ndata: {oops\ndata: {"type":"token","text":"b"}\n'],
      texts: ["a", "b"],
    },
    {
      name: "lines without the blank after data:, comments and event lines are ignored",
      chunks: [': keepalive\nevent: token\ndata:{"type":"token","text":"x"}\n\ndata: {"type":"token","text":"y"}\n'],
      texts: ["y"],
    },
    {
      name: "carriage-return line ends still deliver the record",
      chunks: ['data: {"type":"token","text":"a"}\r\ndata: {"type":"token","text":"b"}\r\n'],
      texts: ["a", "b"],
    },
    {
      name: "an unfinished last line is dropped",
      chunks: ['data: {"type":"token","text":"a"}\ndata: {"type":"done"}'],
      texts: ["a"],
    },
    {
      name: "records that are not objects are skipped",
      chunks: ['data: null\ndata: 5\ndata: ["x"]\ndata: {"type":"token","text":"a"}\n'],
      texts: ["a"],
    },
  ])("$name", async ({ chunks, texts }) => {
    const { events } = await read(chunks);
    expect(events.map((e) => e.text)).toEqual(texts);
  });

  it.each([
    { chunks: ['data: {"type":"token","text":"a"}\n'], finished: false },
    { chunks: ['data: {"type":"done"}\n'], finished: true },
    { chunks: ['data: {"type":"error","message":"x"}\n'], finished: true },
    { chunks: ['data: {"type":"done"}'], finished: false },
  ])("reports a terminal record: $chunks -> $finished", async ({ chunks, finished }) => {
    expect((await read(chunks)).finished).toBe(finished);
  });

  it("keeps reading when the handler throws on one record", async () => {
    const seen: string[] = [];
    await readEventStream(bodyOf(['data: {"type":"token","text":"a"}\ndata: {"type":"token","text":"b"}\n']), (e) => {
      seen.push(e.text ?? "");
      if (e.text === "a") throw new Error("handler fault");
    });
    expect(seen).toEqual(["a", "b"]);
  });

  it("fails with an abort error and delivers nothing more once the signal fired, even if the body then ends", async () => {
    const controller = new AbortController();
    const events: ChatStreamEvent[] = [];
    const body = new ReadableStream<Uint8Array>({
      pull(stream) {
        stream.enqueue(encoder.encode('data: {"type":"token","text":"a"}\ndata: {"type":"token","text":"b"}\n'));
        stream.close();
      },
    });
    const reading = readEventStream(
      body,
      (e) => {
        events.push(e);
        controller.abort();
      },
      controller.signal,
    );
    await expect(reading).rejects.toMatchObject({ name: "AbortError" });
    expect(events.map((e) => e.text)).toEqual(["a"]);
  });
});
