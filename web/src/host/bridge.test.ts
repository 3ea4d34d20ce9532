// The host bridge against fake transports: only fetch, EventSource and the
// shell's injected object are replaced; the module itself is the real one,
// loaded fresh for every test because it picks its transport on load.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { HostEvent, NativeIpc } from "./bridge";

type Bridge = typeof import("./bridge");

interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

let sent: SentRequest[] = [];
let reply: () => Response | Promise<Response> = () => json(null);

function json(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), { status, headers: { "content-type": "application/json" } });
}

function fakeFetch(input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> {
  const headers: Record<string, string> = {};
  new Headers(init.headers).forEach((v, k) => (headers[k] = v));
  sent.push({ url: String(input), method: init.method ?? "GET", headers, body: init.body });
  return Promise.resolve().then(reply);
}

// A controllable EventSource.
class FakeEventSource {
  static all: FakeEventSource[] = [];
  onopen: ((e: Event) => void) | null = null;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  closed = false;
  constructor(public url: string) {
    FakeEventSource.all.push(this);
  }
  close() {
    this.closed = true;
  }
  open() {
    this.onopen?.(new Event("open"));
  }
  send(batch: unknown) {
    this.onmessage?.(new MessageEvent("message", { data: typeof batch === "string" ? batch : JSON.stringify(batch) }));
  }
  fail() {
    this.onerror?.(new Event("error"));
  }
}

// The shell's object: batches emitted before subscribe are queued and
// replayed, as the real shell does.
function fakeIpc(test: boolean) {
  let sink: ((batch: HostEvent[]) => void) | null = null;
  const queued: HostEvent[][] = [];
  const ipc: NativeIpc & { subscribeCalls: number } = {
    transport: "scheme",
    base: "zelt://localhost/__zelt/",
    test,
    subscribeCalls: 0,
    subscribe(fn) {
      ipc.subscribeCalls++;
      sink = fn;
      for (const b of queued.splice(0)) fn(b);
    },
  };
  const emit = (batch: HostEvent[]) => (sink ? sink(batch) : queued.push(batch));
  return { ipc, emit };
}

async function load(setup: { url?: string; ipc?: NativeIpc; stored?: string } = {}): Promise<Bridge> {
  window.history.replaceState(null, "", setup.url ?? "/");
  if (setup.stored) sessionStorage.setItem("zelt:test-token", setup.stored);
  if (setup.ipc) window.__ZELT_IPC__ = setup.ipc;
  vi.resetModules();
  return import("./bridge");
}

async function rejection(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (e) {
    return e;
  }
  throw new Error("expected a rejection");
}

beforeEach(() => {
  sent = [];
  reply = () => json(null);
  FakeEventSource.all = [];
  vi.stubGlobal("fetch", vi.fn(fakeFetch));
  vi.stubGlobal("EventSource", FakeEventSource);
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__ZELT_IPC__;
  delete window.__zeltTestBridge;
  sessionStorage.clear();
});

describe("transport choice", () => {
  it("uses the native shell's scheme when the shell object is present", async () => {
    const { ipc } = fakeIpc(false);
    const b = await load({ ipc, url: "/?zelt-token=ignored" });
    expect(b.inShell()).toBe(true);
    await b.invoke("byo_status");
    expect(sent[0].url).toBe("zelt://localhost/__zelt/invoke/byo_status");
    expect(sent[0].headers["x-zelt-token"]).toBeUndefined();
    expect(sent[0].headers["x-zelt-bridge"]).toBe("1");
    expect(window.__zeltTestBridge).toBeUndefined();
  });

  it("exposes the test hook only when the shell says it is a test build", async () => {
    const b = await load({ ipc: fakeIpc(true).ipc });
    expect(window.__zeltTestBridge?.invoke).toBe(b.invoke);
  });

  it("takes the test host token from the address, hides it and remembers it", async () => {
    const b = await load({ url: "/dashboard?a=1&zelt-token=t0k3n#x" });
    expect(b.inShell()).toBe(true);
    expect(window.location.pathname + window.location.search + window.location.hash).toBe("/dashboard?a=1#x");
    expect(sessionStorage.getItem("zelt:test-token")).toBe("t0k3n");
    expect(window.__zeltTestBridge).toBeDefined();

    await b.invoke("__test_echo", { a: 1 });
    expect(sent[0]).toMatchObject({
      url: "/__zelt/invoke/__test_echo",
      method: "POST",
      headers: { "x-zelt-token": "t0k3n", "x-zelt-bridge": "1", "content-type": "application/json" },
      body: '{"a":1}',
    });
  });

  it("keeps the test host after in-app navigation through the stored token", async () => {
    const b = await load({ url: "/chat", stored: "kept" });
    await b.invoke("x");
    expect(sent[0].headers["x-zelt-token"]).toBe("kept");
  });

  it("in a plain browser rejects commands with a text and listens to nothing", async () => {
    const b = await load();
    expect(b.inShell()).toBe(false);
    expect(await rejection(b.invoke("byo_status"))).toBe(b.NO_HOST_TEXT);
    expect(await rejection(b.invokeRaw("save_download", new Uint8Array([1]), {}))).toBe(b.NO_HOST_TEXT);
    const unlisten = await b.listen("byo-event", () => {});
    unlisten();
    expect(sent).toHaveLength(0);
    expect(FakeEventSource.all).toHaveLength(0);
    expect(window.__zeltTestBridge).toBeUndefined();
  });
});

describe("commands", () => {
  it("sends an empty object when called without arguments and percent-encodes the name", async () => {
    const b = await load({ ipc: fakeIpc(false).ipc });
    await b.invoke("plugin:http|fetch");
    expect(sent[0].url).toBe("zelt://localhost/__zelt/invoke/plugin%3Ahttp%7Cfetch");
    expect(sent[0].body).toBe("{}");
  });

  it("decodes JSON values, null and raw bytes", async () => {
    const b = await load({ ipc: fakeIpc(false).ipc });
    reply = () => json({ found: true, path: "/usr/bin/claude" });
    expect(await b.invoke("byo_status")).toEqual({ found: true, path: "/usr/bin/claude" });
    reply = () => json(null);
    expect(await b.invoke("byo_stop", { conv: "local-1" })).toBeNull();
    reply = () =>
      new Response(new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x00, 0xff]), {
        status: 200,
        headers: { "content-type": "application/octet-stream" },
      });
    const bytes = await b.invoke("doc_fetch", { url: "https://x/y.pdf" });
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...(bytes as Uint8Array)]).toEqual([0x25, 0x50, 0x44, 0x46, 0x00, 0xff]);
  });

  it.each([
    ["a JSON string error", () => json("Command nope not found", 400), "Command nope not found"],
    ["a Turkish error text", () => json("Önceki cevap hâlâ sürüyor.", 400), "Önceki cevap hâlâ sürüyor."],
    ["a forbidden call", () => new Response("forbidden", { status: 403 }), "forbidden"],
    ["an empty failure", () => new Response("", { status: 500 }), "HTTP 500"],
    ["a JSON non-string failure", () => json({ a: 1 }, 500), '{"a":1}'],
    ["a broken success body", () => new Response("{", { status: 200, headers: { "content-type": "application/json" } }), "geçersiz yanıt: {"],
  ])("rejects with the text for %s", async (_name, r, text) => {
    const b = await load({ url: "/?zelt-token=t" });
    reply = r;
    const e = await rejection(b.invoke("cmd"));
    expect(typeof e).toBe("string");
    expect(e).toBe(text);
  });

  it("rejects with the transport's text when the request itself fails", async () => {
    const b = await load({ ipc: fakeIpc(false).ipc });
    reply = () => Promise.reject(new TypeError("Load failed"));
    expect(await rejection(b.invoke("byo_status"))).toBe("Load failed");
  });

  it("sends raw bytes with their headers and drops a header that is not plain text", async () => {
    const b = await load({ url: "/?zelt-token=tk" });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    reply = () => json("/tmp/work/belge_1.pdf");
    const data = new Uint8Array([1, 2, 3, 250]);
    const path = await b.invokeRaw("byo_put_file", data.buffer, {
      "x-conv": "local-42",
      "x-name": "belge_1.pdf",
      "X-Other": "dilekçe şablonu.pdf",
    });
    expect(path).toBe("/tmp/work/belge_1.pdf");
    expect(sent[0].url).toBe("/__zelt/invoke/byo_put_file");
    expect(sent[0].headers).toEqual({
      "content-type": "application/octet-stream",
      "x-conv": "local-42",
      "x-name": "belge_1.pdf",
      "x-zelt-bridge": "1",
      "x-zelt-token": "tk",
    });
    expect([...(sent[0].body as Uint8Array)]).toEqual([1, 2, 3, 250]);
    expect(warn).toHaveBeenCalledOnce();
  });
});

describe("events through the native shell", () => {
  it("subscribes once, on the first listen, and replays queued batches in order", async () => {
    const { ipc, emit } = fakeIpc(false);
    const b = await load({ ipc });
    emit([{ event: "byo-event", payload: 1 }]);
    emit([
      { event: "byo-event", payload: 2 },
      { event: "codex-event", payload: "c" },
      { event: "byo-event", payload: 3 },
    ]);
    expect(ipc.subscribeCalls).toBe(0);

    const got: unknown[] = [];
    await b.listen("byo-event", (e) => got.push(e.payload));
    await b.listen("other", () => {});
    expect(ipc.subscribeCalls).toBe(1);
    expect(got).toEqual([1, 2, 3]);
  });

  it("fans events out by name and stops delivering after unlisten", async () => {
    const { ipc, emit } = fakeIpc(false);
    const b = await load({ ipc });
    const byo: unknown[] = [];
    const cursor: HostEvent[] = [];
    const second: unknown[] = [];
    const unByo = await b.listen("byo-event", (e) => byo.push(e.payload));
    await b.listen("cursor-event", (e) => cursor.push(e));
    const unSecond = await b.listen("byo-event", (e) => second.push(e.payload));

    emit([
      { event: "byo-event", payload: { conv: "a", line: "1" } },
      { event: "cursor-event", payload: { conv: "b" } },
      { event: "unknown-event", payload: null },
    ]);
    expect(byo).toEqual([{ conv: "a", line: "1" }]);
    expect(second).toEqual([{ conv: "a", line: "1" }]);
    expect(cursor).toEqual([{ event: "cursor-event", payload: { conv: "b" } }]);

    unSecond();
    emit([{ event: "byo-event", payload: "x" }]);
    expect(byo).toEqual([{ conv: "a", line: "1" }, "x"]);
    expect(second).toHaveLength(1);

    unByo();
    unByo(); // a second call is harmless
    emit([{ event: "byo-event", payload: "y" }]);
    expect(byo).toHaveLength(2);
  });

  it("applies a listen or unlisten made by a handler from the batch's next event on", async () => {
    const { ipc, emit } = fakeIpc(false);
    const b = await load({ ipc });
    const seen: string[] = [];
    let unFirst: () => void = () => {};
    unFirst = await b.listen("e", (e) => {
      seen.push(`first ${e.payload}`);
      unFirst();
      void b.listen("e", (e2) => seen.push(`late ${e2.payload}`));
    });
    await b.listen("e", (e) => seen.push(`second ${e.payload}`));
    emit([
      { event: "e", payload: 1 },
      { event: "e", payload: 2 },
    ]);
    expect(seen).toEqual(["first 1", "second 1", "second 2", "late 2"]);
  });

  it("gives each of several handlers of one event its own event object", async () => {
    const { ipc, emit } = fakeIpc(false);
    const b = await load({ ipc });
    const seen: HostEvent[] = [];
    await b.listen("e", (e) => {
      seen.push({ ...e });
      (e as { payload: unknown }).payload = "changed";
    });
    await b.listen("e", (e) => seen.push({ ...e }));
    emit([{ event: "e", payload: 1 }]);
    expect(seen).toEqual([
      { event: "e", payload: 1 },
      { event: "e", payload: 1 },
    ]);
  });

  it("keeps delivering a batch when one handler throws", async () => {
    const { ipc, emit } = fakeIpc(false);
    const b = await load({ ipc });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const got: unknown[] = [];
    await b.listen("e", () => {
      throw new Error("boom");
    });
    await b.listen("e", (e) => got.push(e.payload));
    emit([
      { event: "e", payload: 1 },
      { event: "e", payload: 2 },
    ]);
    expect(got).toEqual([1, 2]);
    expect(errors).toHaveBeenCalledTimes(2);
  });
});

describe("events through the test host", () => {
  it("resolves listen once the stream is open and delivers batches in order", async () => {
    const b = await load({ url: "/?zelt-token=a%2Bb" });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const got: unknown[] = [];
    let ready = false;
    const pending = b.listen("grok-event", (e) => got.push(e.payload)).then((u) => {
      ready = true;
      return u;
    });
    await Promise.resolve();
    expect(ready).toBe(false);
    expect(FakeEventSource.all).toHaveLength(1);
    const source = FakeEventSource.all[0];
    expect(source.url).toBe("/__zelt/events?token=a%2Bb");
    source.open();
    const unlisten = await pending;

    source.send([
      { event: "grok-event", payload: 1 },
      { event: "byo-event", payload: "skip" },
    ]);
    source.send("not json");
    source.send([{ event: "grok-event", payload: 2 }]);
    expect(got).toEqual([1, 2]);
    expect(errors).toHaveBeenCalledWith("[zelt] bozuk olay paketi");

    await b.listen("byo-event", () => {});
    expect(FakeEventSource.all).toHaveLength(1); // one stream for every listener
    unlisten();
    source.send([{ event: "grok-event", payload: 3 }]);
    expect(got).toEqual([1, 2]);
  });

  it("rejects listen when the stream is refused and retries on the next listen", async () => {
    const b = await load({ url: "/?zelt-token=bad" });
    const first = b.listen("e", () => {});
    FakeEventSource.all[0].fail();
    expect(await rejection(first)).toBe("olay akışı açılamadı");
    expect(FakeEventSource.all[0].closed).toBe(true);

    const got: unknown[] = [];
    const second = b.listen("e", (e) => got.push(e.payload));
    await Promise.resolve();
    FakeEventSource.all[1].open();
    await second;
    FakeEventSource.all[1].send([{ event: "e", payload: "ok" }]);
    expect(got).toEqual(["ok"]); // the failed listen's handler was removed
  });
});
