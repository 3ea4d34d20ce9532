// The only module of the web interface that talks to the host.
//
// Commands: `invoke(cmd, args)` sends one JSON object of arguments and
// resolves to the command's JSON value (or raw bytes); `invokeRaw` sends a
// raw byte body with a few headers ("x-name", "x-conv"). A failed command
// rejects with the host's error text: a plain string, never an Error, so
// callers can show it as it is.
//
// Events: `listen(name, handler)` resolves, once the event stream is live, to
// a function that removes the handler. Handlers receive {event, payload} in
// the order the host emitted the events.
//
// The transport is chosen once, when this module is first evaluated:
//   - the native window shell, when it has injected `window.__ZELT_IPC__`:
//     commands are POSTs to its own scheme, events arrive as batches through
//     the single sink registered with `subscribe`;
//   - the browser test host, when the page was opened with `?zelt-token=`
//     (kept in sessionStorage so reloads and in-app navigation keep it):
//     the same POSTs against the page's own origin, events over SSE;
//   - otherwise a plain browser: nothing reaches a host, `invoke` rejects and
//     `listen` resolves to a no-op.
// Only the test host, or a shell that says `test: true`, also exposes the
// bridge as `window.__zeltTestBridge` so automated tests can drive it.

export type HostEvent<T = unknown> = { event: string; payload: T };
export type EventHandler<T = unknown> = (event: HostEvent<T>) => void;
export type Unlisten = () => void;
export type RawBody = Uint8Array | ArrayBuffer;

// What the native shell injects (frozen) at document start.
export interface NativeIpc {
  transport: "scheme";
  base: string; // "zelt://localhost/__zelt/"
  test: boolean;
  // Registers the one sink for event batches. Batches queued by the shell
  // before this call are replayed to the sink in order.
  subscribe(sink: (batch: HostEvent[]) => void): void;
}

export interface TestBridge {
  invoke: typeof invoke;
  invokeRaw: typeof invokeRaw;
  listen: typeof listen;
}

declare global {
  interface Window {
    __ZELT_IPC__?: NativeIpc;
    __zeltTestBridge?: TestBridge;
  }
}

export const TOKEN_PARAM = "zelt-token";
export const TOKEN_STORAGE_KEY = "zelt:test-token";
export const BRIDGE_HEADER = "x-zelt-bridge";
export const NO_HOST_TEXT = "Bu işlem yalnız masaüstü uygulamasında yapılabilir.";

type Transport =
  | { kind: "native"; base: string; ipc: NativeIpc }
  | { kind: "testhost"; base: string; token: string }
  | { kind: "none" };

const transport: Transport = pickTransport();
// Each event's handlers, in the order they were added. A listen or unlisten
// replaces the array, never changes it: a batch being delivered keeps the
// handlers it started with, without a copy per event.
const handlers = new Map<string, readonly EventHandler[]>();
let stream: Promise<void> | null = null;

if (transport.kind === "testhost" || (transport.kind === "native" && transport.ipc.test === true)) {
  window.__zeltTestBridge = Object.freeze({ invoke, invokeRaw, listen });
}

// True when a host answers commands (the window shell or the test host).
export function inShell(): boolean {
  return transport.kind !== "none";
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  let body: string;
  try {
    body = JSON.stringify(args ?? {});
  } catch (e) {
    return Promise.reject(errorText(e));
  }
  return post(cmd, body, { "content-type": "application/json" }) as Promise<T>;
}

export function invokeRaw<T = unknown>(
  cmd: string,
  bytes: RawBody,
  headers: Record<string, string> = {},
): Promise<T> {
  const sent: Record<string, string> = {};
  for (const [name, value] of Object.entries(headers)) {
    // Header values must be plain text on every transport; a value outside
    // visible ASCII (a Turkish file name not yet percent-encoded) cannot be
    // sent, so it is left out and the command reports the missing header.
    if (/^[\t\x20-\x7e]*$/.test(value)) sent[name.toLowerCase()] = value;
    else console.warn(`[zelt] başlık gönderilemedi: ${name}`);
  }
  sent["content-type"] = "application/octet-stream";
  const body = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  return post(cmd, body as Uint8Array<ArrayBuffer>, sent) as Promise<T>;
}

export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  if (transport.kind === "none") return () => {};
  // Register first: a batch replayed while the stream starts reaches it.
  // A wrapper of our own, so two listens of one handler unlisten apart.
  const h: EventHandler = (e) => handler(e as HostEvent<T>);
  handlers.set(event, [...(handlers.get(event) ?? []), h]);
  const unlisten = () => {
    const list = handlers.get(event);
    if (!list || !list.includes(h)) return;
    const rest = list.filter((x) => x !== h);
    if (rest.length === 0) handlers.delete(event);
    else handlers.set(event, rest);
  };
  try {
    await startStream();
  } catch (e) {
    unlisten();
    throw errorText(e);
  }
  return unlisten;
}

// ---- transport choice ----------------------------------------------------

function pickTransport(): Transport {
  if (typeof window === "undefined") return { kind: "none" };
  const ipc = window.__ZELT_IPC__;
  if (ipc && typeof ipc === "object" && typeof ipc.base === "string" && typeof ipc.subscribe === "function") {
    return { kind: "native", base: ipc.base, ipc };
  }
  const token = takeTestToken();
  if (token) return { kind: "testhost", base: "/__zelt/", token };
  return { kind: "none" };
}

// The test host's token: from the page address (then remembered for this tab
// and removed from the visible address), or from an earlier load of the tab.
function takeTestToken(): string | null {
  let token: string | null = null;
  try {
    const url = new URL(window.location.href);
    const fromUrl = url.searchParams.get(TOKEN_PARAM);
    if (fromUrl) {
      token = fromUrl;
      url.searchParams.delete(TOKEN_PARAM);
      window.history.replaceState(window.history.state, "", url.pathname + url.search + url.hash);
    }
  } catch {
    // An address that does not parse has no token.
  }
  try {
    if (token) window.sessionStorage.setItem(TOKEN_STORAGE_KEY, token);
    else token = window.sessionStorage.getItem(TOKEN_STORAGE_KEY);
  } catch {
    // Storage may be unavailable; the token from the address still counts.
  }
  return token || null;
}

// ---- commands ------------------------------------------------------------

async function post(cmd: string, body: BodyInit, headers: Record<string, string>): Promise<unknown> {
  if (transport.kind === "none") throw NO_HOST_TEXT;
  if (transport.kind === "testhost") headers["x-zelt-token"] = transport.token;
  // Marks the call as the bridge's own: a frame of another origin cannot
  // send this header without a CORS preflight, which the hosts refuse.
  headers[BRIDGE_HEADER] = "1";
  let res: Response;
  try {
    res = await fetch(transport.base + "invoke/" + encodeURIComponent(cmd), { method: "POST", headers, body });
  } catch (e) {
    throw errorText(e);
  }
  return decodeReply(res);
}

async function decodeReply(res: Response): Promise<unknown> {
  const type = (res.headers.get("content-type") ?? "").toLowerCase();
  const raw = res.status === 200 && type.startsWith("application/octet-stream");
  let text: string;
  try {
    if (raw) return new Uint8Array(await res.arrayBuffer());
    text = await res.text();
  } catch (e) {
    throw errorText(e);
  }
  if (res.status === 200) {
    try {
      return text === "" ? null : JSON.parse(text);
    } catch {
      throw `geçersiz yanıt: ${text.slice(0, 200)}`;
    }
  }
  // A rejection: the body is the error text as a JSON string.
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value === "string") throw value;
  } catch (e) {
    if (typeof e === "string") throw e;
  }
  throw text || `HTTP ${res.status}`;
}

function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

// ---- events --------------------------------------------------------------

// Starts the event stream on the first listen; later calls share it.
function startStream(): Promise<void> {
  if (!stream) {
    stream = openStream();
    // A stream that failed to open may be retried by a later listen.
    stream.catch(() => {
      stream = null;
    });
  }
  return stream;
}

function openStream(): Promise<void> {
  if (transport.kind === "native") {
    transport.ipc.subscribe(deliver);
    return Promise.resolve();
  }
  if (transport.kind !== "testhost") return Promise.resolve();
  const { token } = transport;
  return new Promise((resolve, reject) => {
    const source = new EventSource(transport.base + "events?token=" + encodeURIComponent(token));
    let opened = false;
    source.onopen = () => {
      opened = true;
      resolve();
    };
    source.onmessage = (msg: MessageEvent) => {
      let batch: unknown;
      try {
        batch = JSON.parse(String(msg.data));
      } catch {
        console.error("[zelt] bozuk olay paketi");
        return;
      }
      if (Array.isArray(batch)) deliver(batch as HostEvent[]);
    };
    source.onerror = () => {
      // Before the first open this is a refusal (wrong token, no host); the
      // browser would retry for ever, so give up and report it. After that
      // the browser reconnects by itself.
      if (!opened) {
        source.close();
        reject("olay akışı açılamadı");
      }
    };
  });
}

function deliver(batch: HostEvent[]): void {
  if (!Array.isArray(batch)) return;
  for (const item of batch) {
    if (!item || typeof item.event !== "string") continue;
    const list = handlers.get(item.event);
    if (!list) continue;
    // The batch was parsed for this delivery alone and the hosts write each
    // event as {event, payload}, so a lone handler (the usual case) takes the
    // parsed event itself: no extra object per event for the page's
    // collector to sweep. Several handlers get one each, so none sees what
    // another changed.
    if (list.length === 1) {
      call(list[0], item);
      continue;
    }
    for (let i = 0; i < list.length; i++) call(list[i], { event: item.event, payload: item.payload });
  }
}

function call(handler: EventHandler, event: HostEvent): void {
  try {
    handler(event);
  } catch (e) {
    console.error("[zelt] olay işleyicisi hata verdi:", e);
  }
}
