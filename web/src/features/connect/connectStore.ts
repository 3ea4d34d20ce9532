// The connect dialog's state and flows. It lives in a store rather than in
// the component so that flows, errors and notes survive closing and
// reopening the dialog; polling runs only while the dialog is open (the
// component's effects call `tick` and `onFocus`).
import { create } from "zustand";

import { connectPages, mcpEndpointUrl } from "../../config/settings";
import { readText, removeKey, writeText } from "../../services/storage";
import { registerReset } from "../../stores/registry";
import {
  clientInfo,
  COPIED_MS,
  downloadPages,
  engineChoiceByClient,
  FLOW_PATIENCE_MS,
  flowKindFor,
  installLink,
  isFlowDone,
  loginCommands,
  type ClientId,
  type ClientState,
  type ConnectStatus,
  type Flow,
  type FlowKind,
  type VerifyState,
} from "./clients";
import { useConnectDialogStore } from "./dialogStore";
import { connectPorts, errorText } from "./ports";

export const DEV_OPEN_KEY = "velorin-zelt:connect:dev-open";
export const CLAUDE_ADDED_KEY = "velorin-zelt:connect:claude-added";

type PerClient<T> = Partial<Record<ClientId, T>>;

export interface ConnectState {
  status: ConnectStatus | null;
  busy: PerClient<string>;
  flows: PerClient<Flow>;
  errors: PerClient<string>;
  notes: PerClient<string>;
  justReady: PerClient<boolean>;
  verify: VerifyState;
  claudeAdded: boolean;
  devOpen: boolean;
  advancedOpen: boolean;
  copied: boolean;
  liveMessage: string;
}

const readFlag = (key: string) => readText(key) === "1";
// A failed write only forgets the choice.
const writeFlag = (key: string, on: boolean) => (on ? void writeText(key, "1", { notify: false }) : removeKey(key));

const idleVerify: VerifyState = { state: "idle", tried: false, error: "" };

function initial(): ConnectState {
  return {
    status: null,
    busy: {},
    flows: {},
    errors: {},
    notes: {},
    justReady: {},
    verify: idleVerify,
    claudeAdded: readFlag(CLAUDE_ADDED_KEY),
    devOpen: readFlag(DEV_OPEN_KEY),
    advancedOpen: false,
    copied: false,
    liveMessage: "",
  };
}

export const useConnectStore = create<ConnectState>(() => initial());

export { openConnectDialog, useConnectDialogStore } from "./dialogStore";

const get = () => useConnectStore.getState();
const set = (patch: Partial<ConnectState> | ((s: ConnectState) => Partial<ConnectState>)) => useConnectStore.setState(patch);

function put<K extends "busy" | "flows" | "errors" | "notes" | "justReady">(key: K, id: ClientId, value: ConnectState[K][ClientId] | undefined): void {
  set((s) => {
    const next = { ...s[key] } as Record<ClientId, unknown>;
    if (value === undefined) delete next[id];
    else next[id] = value;
    return { [key]: next } as Partial<ConnectState>;
  });
}

// ---- refreshing -------------------------------------------------------------

// Overlapping refreshes are dropped, not queued.
let fullRefreshRunning = false;
const clientRefreshing = new Set<ClientId>();

export async function refreshAll(light = false): Promise<void> {
  if (fullRefreshRunning) return;
  fullRefreshRunning = true;
  try {
    const status = (await connectPorts().invoke("connect_status", { light })) as ConnectStatus;
    if (status && typeof status === "object") set({ status });
  } catch {
    // The previous state stays.
  } finally {
    fullRefreshRunning = false;
  }
}

export async function refreshClient(id: ClientId, light = false): Promise<void> {
  if (clientRefreshing.has(id)) return;
  clientRefreshing.add(id);
  try {
    const state = (await connectPorts().invoke("connect_client_status", { client: id, light })) as ClientState;
    const status = get().status;
    if (status && state && typeof state === "object") set({ status: { ...status, [id]: state } });
  } catch {
    // The previous state stays.
  } finally {
    clientRefreshing.delete(id);
  }
}

export async function verify(): Promise<void> {
  set({ verify: { state: "checking", tried: false, error: "" } });
  const token = connectPorts().storedMcpToken();
  if (!token) return void set({ verify: { state: "ok", tried: false, error: "" } });
  try {
    const tools = Number(await connectPorts().invoke("connect_verify", { token }));
    set({ verify: { state: "ok", tools, tried: true, error: "" } });
  } catch (e) {
    set({ verify: { state: "error", tried: true, error: errorText(e) } });
  }
}

// ---- flows ------------------------------------------------------------------

export function startFlow(id: ClientId, kind: FlowKind): void {
  put("justReady", id, false);
  put("flows", id, { kind, started: connectPorts().now() });
}

export function cancelFlow(id: ClientId): void {
  put("flows", id, undefined);
}

function complete(id: ClientId): void {
  put("flows", id, undefined);
  put("justReady", id, true);
  set({ liveMessage: `${clientInfo(id).name} için velorin hazır.` });
  void verify();
  void refreshAll();
}

function completeDoneFlows(): void {
  const { flows, status } = get();
  for (const [id, flow] of Object.entries(flows) as [ClientId, Flow][]) {
    if (isFlowDone(id, flow, status?.[id])) complete(id);
  }
}

// Goals are checked whenever the state or the flows change.
useConnectStore.subscribe((s, prev) => {
  if (s.status !== prev.status || s.flows !== prev.flows) completeDoneFlows();
});

export async function add(id: ClientId, repair = false): Promise<void> {
  put("errors", id, undefined);
  put("notes", id, undefined);
  const ports = connectPorts();
  if (id === "claude") {
    startFlow(id, "manual");
    try {
      await ports.openUrl(connectPages.claudeDirectory);
    } catch {
      put("errors", id, "Tarayıcı açılamadı.");
    }
    return;
  }
  const state = get().status?.[id];
  const download = downloadPages[id];
  if (!state?.installed && download) {
    await ports.openUrl(download).catch(() => {});
    return;
  }
  if (flowKindFor(id) === "link" && (id === "cursor" || id === "vscode")) {
    const name = state?.add_name || "velorin";
    startFlow(id, "link");
    try {
      await ports.openUrl(installLink(id, name, mcpEndpointUrl));
    } catch {
      put("errors", id, "Uygulama açılamadı.");
      cancelFlow(id);
    }
    return;
  }
  await runCli(id, repair);
}

async function runCli(id: ClientId, repair: boolean): Promise<void> {
  startFlow(id, "cli");
  put("busy", id, get().status?.[id]?.installed ? "adding" : "installing");
  try {
    const note = await connectPorts().invoke("connect_cli", { client: id, repair });
    if (typeof note === "string" && note) put("notes", id, note);
    const flow = get().flows[id];
    if (flow) put("flows", id, { ...flow, cliDone: true, started: connectPorts().now() });
  } catch (e) {
    put("errors", id, errorText(e));
    cancelFlow(id);
  } finally {
    put("busy", id, undefined);
    await refreshClient(id);
  }
}

export async function repairClient(id: ClientId, problem: string): Promise<void> {
  if (problem === "unparsable") {
    put("errors", id, undefined);
    try {
      await connectPorts().invoke("connect_reveal", { client: id });
    } catch (e) {
      put("errors", id, errorText(e));
    }
    return;
  }
  // A name clash adds a second entry under the free name, removing nothing.
  await add(id, problem !== "name_clash");
}

export async function login(id: ClientId): Promise<void> {
  put("errors", id, undefined);
  startFlow(id, "login");
  if (id === "codex") {
    put("busy", id, "login");
    try {
      await connectPorts().invoke("connect_login", { client: id });
    } catch (e) {
      put("errors", id, errorText(e));
      cancelFlow(id);
    } finally {
      put("busy", id, undefined);
      await refreshClient(id);
    }
    return;
  }
  const command = loginCommands[id];
  if (!command) return;
  try {
    await connectPorts().invoke(command);
  } catch (e) {
    put("errors", id, errorText(e));
  }
}

export async function update(id: ClientId): Promise<void> {
  put("errors", id, undefined);
  put("busy", id, "updating");
  try {
    await connectPorts().invoke("grok_update");
  } catch (e) {
    put("errors", id, errorText(e));
  } finally {
    put("busy", id, undefined);
    await refreshClient(id);
  }
}

export function markDone(id: ClientId): void {
  put("errors", id, undefined);
  if (id === "claude") {
    writeFlag(CLAUDE_ADDED_KEY, true);
    cancelFlow(id);
    set({ claudeAdded: true, liveMessage: "Claude için velorin eklendi olarak işaretlendi." });
    return;
  }
  if (get().flows[id]) complete(id);
}

export function workHere(id: ClientId): void {
  const choice = engineChoiceByClient[id];
  if (choice) connectPorts().setEngineChoice(choice);
  useConnectDialogStore.getState().setOpen(false);
}

export function toggleDev(): void {
  const devOpen = !get().devOpen;
  writeFlag(DEV_OPEN_KEY, devOpen);
  set({ devOpen });
}

export function toggleAdvanced(): void {
  set({ advancedOpen: !get().advancedOpen });
}

let copiedTimer: ReturnType<typeof setTimeout> | null = null;
export async function copyEndpoint(): Promise<void> {
  try {
    await connectPorts().writeClipboard(mcpEndpointUrl);
  } catch {
    return;
  }
  set({ copied: true });
  if (copiedTimer) clearTimeout(copiedTimer);
  copiedTimer = setTimeout(() => set({ copied: false }), COPIED_MS);
}

// ---- the dialog's life ------------------------------------------------------

export const activeFlows = (flows: PerClient<Flow>) => (Object.entries(flows) as [ClientId, Flow][]).filter(([, f]) => !f.timedOut);

function refreshActive(): void {
  for (const [id, flow] of activeFlows(get().flows)) {
    if (id !== "claude") void refreshClient(id, flow.kind !== "login");
  }
}

// Every poll interval while open: flows past their patience stop being
// polled (they still complete when a later refresh shows the goal).
export function tick(): void {
  const now = connectPorts().now();
  const flows = { ...get().flows };
  let changed = false;
  for (const [id, flow] of activeFlows(flows)) {
    if (now - flow.started > FLOW_PATIENCE_MS) {
      flows[id] = { ...flow, timedOut: true };
      changed = true;
    }
  }
  if (changed) set({ flows });
  refreshActive();
}

export function onFocus(): void {
  if (activeFlows(get().flows).length > 0) refreshActive();
  else void refreshAll(false);
}

export function onStep(payload: unknown): void {
  const { client, step } = (payload ?? {}) as { client?: unknown; step?: unknown };
  if (typeof client !== "string" || typeof step !== "string") return;
  if (get().busy[client as ClientId]) put("busy", client as ClientId, step);
}

export function onClosed(): void {
  set({ verify: idleVerify, justReady: {} });
}

export function resetConnect(): void {
  fullRefreshRunning = false;
  clientRefreshing.clear();
  useConnectStore.setState(initial(), true);
  useConnectDialogStore.setState({ open: false });
}

registerReset(resetConnect);
