// @vitest-environment node
// hostFetch against an in-memory host speaking the HTTP fetch plugin's
// commands: the bridge module is replaced, the wrapper is the real one.
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Call = { cmd: string; args: unknown; bytes?: Uint8Array; headers?: Record<string, string> };

// One fake request on the host: its head and a queue of body chunks that the
// test feeds while the page reads.
class FakeRequest {
  chunks: (Uint8Array | null | { error: string })[] = [];
  waiting: ((c: Uint8Array | null | { error: string }) => void)[] = [];
  cancelled = false;
  constructor(
    public config: { method: string; url: string; headers: [string, string][]; redirect: string },
    public body: Uint8Array | null,
  ) {}
  push(c: Uint8Array | null | { error: string }) {
    const w = this.waiting.shift();
    if (w) w(c);
    else this.chunks.push(c);
  }
  async next(): Promise<Uint8Array | null> {
    const c = this.chunks.length ? this.chunks.shift()! : await new Promise<Uint8Array | null | { error: string }>((r) => this.waiting.push(r));
    if (c && "error" in c) throw c.error;
    return c;
  }
}

const host = {
  calls: [] as Call[],
  requests: [] as FakeRequest[],
  head: { status: 200, statusText: "OK", headers: [["content-type", "text/event-stream"]] as [string, string][] },
  refuse: "" as string,
  sendGate: null as Promise<void> | null,
};

async function handle(cmd: string, args: Record<string, unknown>, bytes?: Uint8Array, headers?: Record<string, string>) {
  host.calls.push({ cmd, args, bytes, headers });
  if (cmd === "plugin:http|fetch") {
    if (host.refuse) throw host.refuse;
    const config = bytes ? JSON.parse(decodeURIComponent(headers!["x-fetch"])) : args;
    host.requests.push(new FakeRequest(config, bytes ?? null));
    return host.requests.length - 1;
  }
  const req = host.requests[args.rid as number];
  if (cmd === "plugin:http|fetch_send") {
    if (host.sendGate) await host.sendGate;
    return { ...host.head, url: req.config.url, rid: args.rid };
  }
  if (cmd === "plugin:http|fetch_read_body") return req.next();
  if (cmd === "plugin:http|fetch_cancel" || cmd === "plugin:http|fetch_cancel_body") {
    req.cancelled = true;
    req.push(null);
    return null;
  }
  throw `Command ${cmd} not found`;
}

vi.mock("./bridge", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => handle(cmd, args),
  invokeRaw: (cmd: string, bytes: Uint8Array, headers: Record<string, string>) => handle(cmd, {}, bytes, headers),
}));

const { hostFetch } = await import("./http");
const enc = new TextEncoder();
const text = (b: Uint8Array | undefined) => new TextDecoder().decode(b);
const api = "https://api.velorin.ai";

beforeEach(() => {
  host.calls = [];
  host.requests = [];
  host.refuse = "";
  host.sendGate = null;
  host.head = { status: 200, statusText: "OK", headers: [["content-type", "text/event-stream"]] };
});
afterEach(() => vi.restoreAllMocks());

describe("hostFetch", () => {
  it("returns a standard Response whose body streams chunk by chunk", async () => {
    host.head = { status: 201, statusText: "Created", headers: [["content-type", "text/event-stream"], ["x-trace", "a"]] };
    const res = await hostFetch(`${api}/chat`, { headers: { "X-Velorin-Client": "zelt/0.1.58" } });
    expect(res).toBeInstanceOf(Response);
    expect([res.status, res.statusText, res.url, res.ok]).toEqual([201, "Created", `${api}/chat`, true]);
    expect(res.headers.get("x-trace")).toBe("a");
    expect(host.requests[0].config.headers).toContainEqual(["x-velorin-client", "zelt/0.1.58"]);

    const reader = res.body!.getReader();
    host.requests[0].push(enc.encode("data: 1\n\n"));
    // The first chunk is there while the host has not sent the second.
    expect(text((await reader.read()).value)).toBe("data: 1\n\n");
    host.requests[0].push(new Uint8Array([0, 255, 10]));
    expect(Array.from((await reader.read()).value!)).toEqual([0, 255, 10]);
    host.requests[0].push(null);
    expect((await reader.read()).done).toBe(true);
  });

  it("sends every kind of body with the content type the browser would", async () => {
    const form = new FormData();
    form.append("note", "dilekçe");
    form.append("file", new Blob([new Uint8Array([37, 80, 68, 70, 0, 1])], { type: "application/pdf" }), "a.pdf");
    const cases: { body: BodyInit | null; type: RegExp | null; contains: string }[] = [
      { body: JSON.stringify({ q: "ğ" }), type: /^text\/plain;charset=UTF-8$/, contains: '{"q":"ğ"}' },
      { body: form, type: /^multipart\/form-data; boundary=/, contains: 'filename="a.pdf"' },
      { body: new Blob(["x,y"], { type: "text/csv" }), type: /^text\/csv$/, contains: "x,y" },
      { body: new URLSearchParams({ a: "1 2" }), type: /^application\/x-www-form-urlencoded/, contains: "a=1+2" },
      { body: new Uint8Array([1, 2, 3]), type: null, contains: "\u0001\u0002\u0003" },
    ];
    for (const c of cases) {
      host.calls = [];
      host.head = { status: 204, statusText: "No Content", headers: [] };
      const res = await hostFetch(`${api}/up`, { method: "POST", body: c.body });
      expect(res.body).toBeNull();
      const sent = host.calls[0];
      expect(sent.bytes).toBeInstanceOf(Uint8Array);
      expect(new TextDecoder("latin1").decode(sent.bytes).includes(c.contains) || text(sent.bytes).includes(c.contains)).toBe(true);
      const config = host.requests.at(-1)!.config;
      expect(config.method).toBe("POST");
      const type = config.headers.find(([k]) => k === "content-type")?.[1] ?? null;
      if (c.type) expect(type).toMatch(c.type);
      else expect(type).toBeNull();
    }
    // The binary file content survives inside the multipart body.
    const multipart = host.requests[1].body!;
    const at = multipart.findIndex((_, i) => multipart[i] === 37 && multipart[i + 1] === 80 && multipart[i + 2] === 68);
    expect(Array.from(multipart.slice(at, at + 6))).toEqual([37, 80, 68, 70, 0, 1]);
    // A null-body status drops the host's side at once.
    expect(host.calls.some((c) => c.cmd === "plugin:http|fetch_cancel_body")).toBe(true);
  });

  it("a request without a body is a JSON call", async () => {
    await hostFetch(new Request(`${api}/me`, { method: "DELETE", headers: { Authorization: "Bearer t" } }));
    expect(host.calls[0].bytes).toBeUndefined();
    expect(host.calls[0].args).toMatchObject({ method: "DELETE", url: `${api}/me`, redirect: "follow" });
  });

  it("rejects host refusals as fetch does, with the host's text", async () => {
    host.refuse = "url not allowed on the configured scope: https://example.com/";
    const err = await hostFetch("https://example.com/").catch((e) => e);
    expect(err).toBeInstanceOf(TypeError);
    expect(err.message).toBe("url not allowed on the configured scope: https://example.com/");
  });

  it("aborting cancels the request, or the body read once the response is there", async () => {
    // Before the head.
    let open!: () => void;
    host.sendGate = new Promise((r) => (open = r));
    const early = new AbortController();
    const pending = hostFetch(`${api}/slow`, { signal: early.signal }).catch((e) => e);
    await vi.waitFor(() => expect(host.calls.some((c) => c.cmd === "plugin:http|fetch_send")).toBe(true));
    early.abort();
    open();
    expect((await pending).name).toBe("AbortError");
    expect(host.calls.map((c) => c.cmd)).toContain("plugin:http|fetch_cancel");

    // Mid-body.
    host.sendGate = null;
    host.calls = [];
    const late = new AbortController();
    const res = await hostFetch(`${api}/sse`, { signal: late.signal });
    const reader = res.body!.getReader();
    host.requests.at(-1)!.push(enc.encode("one"));
    expect(text((await reader.read()).value)).toBe("one");
    late.abort();
    expect(((await reader.read().catch((e) => e)) as Error).name).toBe("AbortError");
    expect(host.calls.map((c) => c.cmd)).toContain("plugin:http|fetch_cancel_body");
    expect(host.calls.map((c) => c.cmd)).not.toContain("plugin:http|fetch_cancel");

    // A reader that lets go cancels the body too.
    host.calls = [];
    const res2 = await hostFetch(`${api}/sse`);
    await res2.body!.cancel();
    expect(host.calls.map((c) => c.cmd)).toContain("plugin:http|fetch_cancel_body");
    expect(host.requests.at(-1)!.cancelled).toBe(true);

    // Already aborted: nothing reaches the host.
    host.calls = [];
    const gone = new AbortController();
    gone.abort();
    expect((await hostFetch(`${api}/x`, { signal: gone.signal }).catch((e) => e)).name).toBe("AbortError");
    expect(host.calls).toEqual([]);
  });

  it("a body the page drops unread cancels the host's request", async () => {
    // Nothing is read before the page asks: no host read keeps the stream.
    let res: Response | null = await hostFetch(`${api}/sse`);
    await new Promise((r) => setTimeout(r, 10));
    expect(host.calls.map((c) => c.cmd)).not.toContain("plugin:http|fetch_read_body");
    expect(res.status).toBe(200);
    res = null;
    setFlagsFromString("--expose-gc");
    const gc = runInNewContext("gc") as () => void;
    await vi.waitFor(
      async () => {
        gc();
        await new Promise((r) => setTimeout(r, 0));
        expect(host.calls.map((c) => c.cmd)).toContain("plugin:http|fetch_cancel_body");
      },
      { timeout: 5000, interval: 20 },
    );
    expect(host.requests[0].cancelled).toBe(true);
  });

  it("a failed body read errors the stream with the host's text", async () => {
    const res = await hostFetch(`${api}/sse`);
    const reader = res.body!.getReader();
    host.requests[0].push({ error: "error sending request for url (x): Connection reset" });
    const err = await reader.read().catch((e) => e);
    expect(err).toBeInstanceOf(TypeError);
    expect(err.message).toBe("error sending request for url (x): Connection reset");
  });
});
