// HTTP requests made through the host's HTTP client (the page's own fetch
// never reaches the backend from the window). Same contract as fetch: a
// standard Response whose body is a ReadableStream fed chunk by chunk as
// the host receives it, so server-sent answers show as they arrive.
//
// The request is first turned into a standard Request, which gives the
// body bytes and the content type the browser would send (JSON text,
// FormData with its multipart boundary, a Blob's type, URL parameters).
// Aborting the init's signal cancels the request, or the body read once
// the response is there; a body the page drops unread (the Response and its
// stream collected) cancels the host's request too. Network failures reject with a TypeError carrying
// the host's text, like the browser's own fetch.

import { invoke, invokeRaw } from "./bridge";

type Head = {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
};

// Statuses whose response has no body (the Response constructor refuses one).
const NULL_BODY = new Set([101, 103, 204, 205, 304]);

export async function hostFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined);
  if (signal?.aborted) throw abortReason(signal);

  let request: Request;
  try {
    request = new Request(input, init);
  } catch (e) {
    throw e instanceof TypeError ? e : new TypeError(String(e));
  }
  const headers: [string, string][] = [];
  request.headers.forEach((value, name) => headers.push([name, value]));
  const config = { method: request.method, url: request.url, headers, redirect: request.redirect };
  // Request.body is missing in older web views: fall back to the init's body.
  const hasBody = request.body !== undefined ? request.body !== null : (init?.body ?? null) !== null;
  const body = hasBody ? new Uint8Array(await request.arrayBuffer()) : null;

  let rid: number | null = null;
  let reading = false;
  const onAbort = () => {
    if (rid === null) return;
    const cmd = reading ? "plugin:http|fetch_cancel_body" : "plugin:http|fetch_cancel";
    invoke(cmd, { rid }).catch(() => {});
  };
  signal?.addEventListener("abort", onAbort, { once: true });

  try {
    rid = await hostCall<number>(() =>
      body === null
        ? invoke<number>("plugin:http|fetch", config)
        : invokeRaw<number>("plugin:http|fetch", body, { "x-fetch": encodeURIComponent(JSON.stringify(config)) }),
    );
    if (signal?.aborted) {
      onAbort();
      throw abortReason(signal);
    }
    const head = await hostCall<Head | null>(() => invoke<Head | null>("plugin:http|fetch_send", { rid }));
    if (signal?.aborted) throw abortReason(signal);
    // The host answers null only for a request the page cancelled.
    if (!head) throw new TypeError("Request cancelled");
    reading = true;
    const id = rid;
    const responseHeaders = new Headers();
    for (const [name, value] of head.headers) {
      try {
        responseHeaders.append(name, value);
      } catch {
        // A header value the page's Headers cannot hold is left out.
      }
    }
    let stream: ReadableStream<Uint8Array> | null = null;
    if (NULL_BODY.has(head.status) || request.method === "HEAD") {
      invoke("plugin:http|fetch_cancel_body", { rid: id }).catch(() => {});
      signal?.removeEventListener("abort", onAbort);
    } else {
      stream = bodyStream(id, signal, () => signal?.removeEventListener("abort", onAbort));
    }
    const response = new Response(stream, { status: head.status, statusText: head.statusText, headers: responseHeaders });
    Object.defineProperty(response, "url", { value: head.url });
    return response;
  } catch (e) {
    signal?.removeEventListener("abort", onAbort);
    if (signal?.aborted) throw abortReason(signal);
    throw e;
  }
}

// Bodies the page dropped without reading to the end or cancelling: the
// host's request is cancelled once the stream's source object is collected.
// No host read is outstanding for a body nobody reads (the stream pulls only
// when asked), so nothing on the host keeps a dropped stream alive.
//
// The watch is on the source, never on the ReadableStream itself: a browser
// may drop the script object of a stream it still reads (Chromium does, in
// a minor collection, while Response.text() reads on) and make a new one
// when asked, which would cancel a body in the middle of its read. The
// source lives exactly as long as the stream's own pull and cancel steps.
const dropped = new FinalizationRegistry<number>((rid) => {
  invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
});

// The body, one host read per pull: each chunk is handed on as soon as the
// host has it.
function bodyStream(rid: number, signal: AbortSignal | undefined, done: () => void): ReadableStream<Uint8Array> {
  let finished = false;
  const token = {};
  const finish = () => {
    if (!finished) {
      finished = true;
      dropped.unregister(token);
      done();
    }
  };
  let controllerRef: ReadableStreamDefaultController<Uint8Array> | null = null;
  signal?.addEventListener(
    "abort",
    () => {
      if (finished) return;
      finish();
      try {
        controllerRef?.error(abortReason(signal));
      } catch {
        // Already closed.
      }
    },
    { once: true },
  );
  const source: UnderlyingDefaultSource<Uint8Array> = {
    start(controller) {
      controllerRef = controller;
    },
    async pull(controller) {
      if (finished) return;
      let chunk: unknown;
      try {
        chunk = await invoke("plugin:http|fetch_read_body", { rid });
      } catch (e) {
        if (finished) return;
        finish();
        controller.error(new TypeError(errorText(e)));
        return;
      }
      if (finished) return;
      if (chunk === null) {
        finish();
        controller.close();
      } else if (chunk instanceof Uint8Array) {
        controller.enqueue(chunk);
      } else {
        finish();
        controller.error(new TypeError("geçersiz yanıt gövdesi"));
      }
    },
    cancel() {
      if (finished) return;
      finish();
      return invoke("plugin:http|fetch_cancel_body", { rid }).then(
        () => {},
        () => {},
      );
    },
  };
  const stream = new ReadableStream<Uint8Array>(source, { highWaterMark: 0 });
  dropped.register(source, rid, token);
  return stream;
}

// A host refusal or failure as fetch reports it.
async function hostCall<T>(fn: () => Promise<T>): Promise<T> {
  try {
    return await fn();
  } catch (e) {
    throw new TypeError(errorText(e));
  }
}

function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The operation was aborted.", "AbortError");
}
