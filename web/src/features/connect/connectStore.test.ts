// The connect dialog's flows against a fake host: the status commands, the
// CLI, login, reveal, verify and update calls, the opener and the clock.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { mcpEndpointUrl } from "../../config/settings";
import { rowState, type ClientId, type ClientState, type ConnectStatus } from "./clients";
import * as store from "./connectStore";
import { installConnectPorts, resetConnectPorts } from "./ports";

const S = () => store.useConnectStore.getState();
const absent: ClientState = { installed: false, connected: false, entry: "missing", problem: null, outdated: false, signed_in: null, add_name: "velorin" };
const flush = () => new Promise((r) => setTimeout(r, 0));

interface FakeHost {
  status: Record<ClientId, ClientState>;
  calls: Array<[string, Record<string, unknown> | undefined]>;
  replies: Record<string, (args: Record<string, unknown> | undefined) => unknown>;
  opened: string[];
  openFails: boolean;
  token: string | null;
  now: number;
}

let host: FakeHost;

function setClient(id: ClientId, patch: Partial<ClientState>) {
  host.status[id] = { ...host.status[id], ...patch };
}

beforeEach(() => {
  const ids: ClientId[] = ["claude", "codex", "agy", "grok", "claude_code", "cursor", "vscode", "opencode"];
  host = {
    status: Object.fromEntries(ids.map((id) => [id, { ...absent }])) as Record<ClientId, ClientState>,
    calls: [],
    replies: {},
    opened: [],
    openFails: false,
    token: null,
    now: 1_000_000,
  };
  installConnectPorts({
    invoke: async (cmd, args) => {
      host.calls.push([cmd, args]);
      if (host.replies[cmd]) return host.replies[cmd](args);
      if (cmd === "connect_status") return structuredClone(host.status);
      if (cmd === "connect_client_status") return structuredClone(host.status[args!.client as ClientId]);
      return null;
    },
    listen: async () => () => {},
    openUrl: async (url) => {
      if (host.openFails) throw "açılamadı";
      host.opened.push(url);
    },
    storedMcpToken: () => host.token,
    now: () => host.now,
  });
  store.resetConnect();
  localStorage.clear();
});
afterEach(() => resetConnectPorts());

const rowOf = (id: ClientId) => rowState(id, S()).kind;
const called = (cmd: string) => host.calls.filter(([c]) => c === cmd).map(([, a]) => a);

describe("row state", () => {
  it("offers a download for the downloadable clients and an add for the others before the first status", () => {
    const rows = Object.fromEntries((["claude", "codex", "agy", "grok", "claude_code", "cursor", "vscode", "opencode"] as ClientId[]).map((id) => [id, rowOf(id)]));
    expect(rows).toEqual({ claude: "add", codex: "add", agy: "download", grok: "add", claude_code: "add", cursor: "download", vscode: "download", opencode: "download" });
  });

  it.each<[Partial<ClientState>, string, string]>([
    [{ installed: true, entry: "broken", problem: null }, "idle", "broken"],
    [{ installed: true, entry: "ok", outdated: true }, "ok", "outdated"],
    [{ installed: true, entry: "ok", signed_in: false }, "ok", "login"],
    [{ installed: true, entry: "ok", signed_in: null }, "ok", "ready"],
    [{ installed: true, entry: "ok" }, "error", "server_error"],
    [{ installed: true, entry: "ok" }, "checking", "checking"],
    [{ installed: true, connected: true, entry: null }, "ok", "ready"],
    [{ installed: true, entry: "missing" }, "idle", "add"],
  ])("%j with verification %s → %s", (state, verifyState, kind) => {
    const verify = { state: verifyState as "idle", tried: false, error: "" };
    expect(rowState("cursor", { status: { cursor: { ...absent, ...state } }, busy: {}, flows: {}, claudeAdded: false, verify }).kind).toBe(kind);
  });
});

describe("flows", () => {
  it("adds Cursor through its install link under the free name and completes once its file shows our entry", async () => {
    setClient("cursor", { installed: true, add_name: "velorin-ai" });
    await store.refreshAll();
    await store.add("cursor");
    const link = host.opened[0];
    expect(link.startsWith("cursor://anysphere.cursor-deeplink/mcp/install?name=velorin-ai&config=")).toBe(true);
    const config = decodeURIComponent(link.split("config=")[1]);
    expect(JSON.parse(atob(config))).toEqual({ url: mcpEndpointUrl });
    expect(rowOf("cursor")).toBe("flow");

    store.tick();
    await flush();
    expect(called("connect_client_status").at(-1)).toEqual({ client: "cursor", light: true });
    expect(S().flows.cursor).toBeDefined();

    setClient("cursor", { entry: "ok", connected: true });
    store.tick();
    await flush();
    expect(S().flows.cursor).toBeUndefined();
    expect(S().justReady.cursor).toBe(true);
    expect(S().liveMessage).toBe("Cursor için velorin hazır.");
    // Without a stored token the entry counts as added, not tried.
    expect(S().verify).toEqual({ state: "ok", tried: false, error: "" });
  });

  it("builds the VS Code link and cancels the flow when the editor cannot be opened", async () => {
    setClient("vscode", { installed: true });
    await store.refreshAll();
    host.openFails = true;
    await store.add("vscode");
    expect(S().errors.vscode).toBe("Uygulama açılamadı.");
    expect(S().flows.vscode).toBeUndefined();
    host.openFails = false;
    await store.add("vscode");
    expect(S().errors.vscode).toBeUndefined();
    expect(host.opened[0]).toBe(`vscode:mcp/install?${encodeURIComponent(JSON.stringify({ name: "velorin", type: "http", url: mcpEndpointUrl }))}`);
  });

  it("never completes an Antigravity flow by itself: the steps advance and the user ends it", async () => {
    setClient("agy", { installed: true });
    await store.refreshAll();
    let finish!: () => void;
    host.replies.connect_cli = () => new Promise<null>((r) => (finish = () => r(null)));
    const running = store.add("agy");
    expect(S().busy.agy).toBe("adding");
    store.onStep({ client: "agy", step: "login" });
    store.onStep({ client: "codex", step: "installing" });
    expect(S().busy).toEqual({ agy: "login" });
    setClient("agy", { entry: "ok", connected: true });
    finish();
    await running;
    expect(called("connect_cli")).toEqual([{ client: "agy", repair: false }]);
    expect(S().flows.agy).toMatchObject({ kind: "cli", cliDone: true });
    store.markDone("agy");
    expect(S().flows.agy).toBeUndefined();
    expect(S().justReady.agy).toBe(true);
  });

  it("polls a Codex login with probing refreshes and completes when the user is signed in", async () => {
    setClient("codex", { installed: true, entry: "ok", connected: true, signed_in: false });
    await store.refreshAll();
    expect(rowOf("codex")).toBe("login");
    await store.login("codex");
    expect(called("connect_login")).toEqual([{ client: "codex" }]);
    expect(S().flows.codex?.kind).toBe("login");
    store.tick();
    await flush();
    expect(called("connect_client_status").at(-1)).toEqual({ client: "codex", light: false });
    setClient("codex", { signed_in: true });
    store.tick();
    await flush();
    expect(S().flows.codex).toBeUndefined();
    expect(S().justReady.codex).toBe(true);
  });

  it("stops polling a flow after 180 s, still cancels it, and completes it when a later refresh shows the goal", async () => {
    setClient("cursor", { installed: true });
    await store.refreshAll();
    await store.add("cursor");
    host.now += 180_001;
    store.tick();
    await flush();
    expect(S().flows.cursor?.timedOut).toBe(true);
    const polls = called("connect_client_status").length;
    store.tick();
    await flush();
    expect(called("connect_client_status").length).toBe(polls);

    setClient("cursor", { entry: "ok", connected: true });
    store.onFocus(); // no active flow: a full refresh
    await flush();
    expect(S().flows.cursor).toBeUndefined();
    expect(S().justReady.cursor).toBe(true);

    await store.add("vscode"); // not installed: only the download page
    expect(host.opened.at(-1)).toBe("https://code.visualstudio.com/download");
    expect(S().flows.vscode).toBeUndefined();
    setClient("vscode", { installed: true });
    await store.refreshAll();
    await store.add("vscode");
    store.cancelFlow("vscode");
    expect(rowOf("vscode")).toBe("add");
  });

  it("shows a CLI failure on the row and keeps a repair's note until the next add", async () => {
    setClient("opencode", { installed: true, entry: "broken", problem: "wrong_url" });
    await store.refreshAll();
    host.replies.connect_cli = () => "Ayar dosyası yeniden yazıldı; yorumlar kayboldu.";
    await store.repairClient("opencode", "wrong_url");
    expect(called("connect_cli")).toEqual([{ client: "opencode", repair: true }]);
    setClient("opencode", { entry: "ok", connected: true });
    store.tick();
    await flush();
    expect(S().flows.opencode).toBeUndefined();
    expect(S().notes.opencode).toBe("Ayar dosyası yeniden yazıldı; yorumlar kayboldu.");

    host.replies.connect_cli = () => Promise.reject("opencode başlatılamadı: No such file or directory");
    await store.add("opencode");
    expect(S().notes.opencode).toBeUndefined();
    expect(S().errors.opencode).toBe("opencode başlatılamadı: No such file or directory");
    expect(S().flows.opencode).toBeUndefined();
    expect(S().busy.opencode).toBeUndefined();
  });

  it("reveals an unreadable file, adds beside a name clash, and shows update and verification failures", async () => {
    host.replies.connect_reveal = () => Promise.reject("Ayar dosyası bulunamadı.");
    await store.repairClient("claude_code", "unparsable");
    expect(S().errors.claude_code).toBe("Ayar dosyası bulunamadı.");
    expect(S().flows.claude_code).toBeUndefined();

    setClient("claude_code", { installed: true, entry: "broken", problem: "name_clash", add_name: "velorin-ai" });
    await store.refreshAll();
    await store.repairClient("claude_code", "name_clash");
    expect(called("connect_cli")).toEqual([{ client: "claude_code", repair: false }]);

    host.replies.grok_update = () => Promise.reject("not built");
    await store.update("grok");
    expect(S().errors.grok).toBe("not built");
    expect(S().busy.grok).toBeUndefined();

    host.token = "tok-1";
    host.replies.connect_verify = () => Promise.reject("Erişim reddedildi (401).");
    await store.verify();
    expect(called("connect_verify")).toEqual([{ token: "tok-1" }]);
    expect(S().verify).toEqual({ state: "error", tried: true, error: "Erişim reddedildi (401)." });
    host.replies.connect_verify = () => 12;
    await store.verify();
    expect(S().verify).toEqual({ state: "ok", tools: 12, tried: true, error: "" });
  });

  it("marks Claude as added on the user's word and remembers it on this machine", async () => {
    await store.add("claude");
    expect(host.opened).toEqual(["https://claude.ai/directory/velorin"]);
    expect(rowOf("claude")).toBe("flow");
    store.markDone("claude");
    expect(rowOf("claude")).toBe("claude_unknown");
    expect(localStorage.getItem(store.CLAUDE_ADDED_KEY)).toBe("1");
    expect(S().liveMessage).toBe("Claude için velorin eklendi olarak işaretlendi.");
    host.openFails = true;
    await store.add("claude");
    expect(S().errors.claude).toBe("Tarayıcı açılamadı.");
  });

  it("drops a refresh that overlaps a running one and keeps the state when one fails", async () => {
    let release!: () => void;
    host.replies.connect_status = () => new Promise((r) => (release = () => r({ cursor: { ...absent, installed: true } } as ConnectStatus)));
    const first = store.refreshAll();
    await store.refreshAll();
    release();
    await first;
    expect(called("connect_status")).toHaveLength(1);
    host.replies.connect_status = () => Promise.reject("boom");
    await store.refreshAll();
    expect(S().status?.cursor?.installed).toBe(true);
  });
});

describe("work here", () => {
  it("sets the engine choice of the client and closes the dialog", () => {
    const setEngineChoice = vi.fn();
    installConnectPorts({ setEngineChoice });
    store.openConnectDialog();
    store.workHere("claude_code");
    expect(setEngineChoice).toHaveBeenCalledWith("byo:claude");
    expect(store.useConnectDialogStore.getState().open).toBe(false);
  });
});
