// The copy of local conversations to the account: a background pass sends
// what changed since the last one (by message hash), deletes account copies
// of conversations deleted here, and stops for the day when the account's
// transfer quota is spent. Also the restore of a synced conversation on a
// machine that does not hold it, and the delete and wipe of local ones.
//
// Everything runs on the page's thread; every step checks that the account
// the pass started for is still the signed-in one.
import { create } from "zustand";

import { cloud, hasCloud } from "../../cloud";
import { apiBaseUrl } from "../../config/settings";
import { invokeCommand, type LocalDataReport } from "../../host/commands";
import { readJson, removeKey, writeJson } from "../../services/storage";
import { timeMillis } from "../../services/time";
import { useToastStore } from "../../ui/toasts";
import type { ChatMessageRecord } from "../chat/types";
import {
  clearLocalConversations,
  currentLocalUser,
  findLocalConversation,
  isLocalConversationId,
  listLocalConversations,
  loadLocalMessages,
  localKey,
  localMessagesText,
  removeLocalConversation,
  restoreLocalConversation,
  TURN_ENGINES,
  type LocalConversation,
} from "./store";
import { capMessage, messageHash, nextQuotaReset, normalizeForSync, planBatches, shrinkMessage, type SyncMessage } from "./syncForm";

export { nextQuotaReset } from "./syncForm";

export const DEBOUNCE_MS = 2_000;
export const PERIOD_MS = 300_000;
export const FAILING_AFTER = 3;
export const RESTORE_PAGES = 10;

export interface SyncState {
  h: Record<string, string>;
  t?: string;
  partial?: true;
  conflict?: true;
  error?: string;
  full?: true;
}

export interface LocalSyncStatus {
  failing: boolean;
  syncing: boolean;
  errors: string[];
  quotaUntil: number;
  full: string[];
}

export const useLocalSyncStatus = create<LocalSyncStatus>(() => ({ failing: false, syncing: false, errors: [], quotaUntil: 0, full: [] }));

export type SyncResult = "ok" | "retry" | "skip" | "quota" | "aborted";

export class SyncHttpError extends Error {
  constructor(
    readonly status: number,
    readonly detail: { code?: unknown; ids?: unknown; scope?: unknown } = {},
  ) {
    super(`HTTP ${status}`);
  }
}

// ---- stored state ----------------------------------------------------------

const SYNC = "byo:sync";
const DIRTY = "byo:dirty";
const PENDING = "byo:pending-deletes";
const QUOTA = "byo:quota-until";

const isObject = (v: unknown) => typeof v === "object" && v !== null && !Array.isArray(v);
const isList = (v: unknown) => Array.isArray(v);

function read<T>(name: string, fallback: T, accept: (v: unknown) => boolean): T {
  const key = localKey(name);
  return key ? readJson<T>(key, fallback, accept) : fallback;
}
function write(name: string, value: unknown): void {
  const key = localKey(name);
  if (key) writeJson(key, value, { notify: false });
}

// The states and the dirty set are read once per account and kept in
// memory; every change goes through here and is written back at once.
// `sent` holds, per conversation, the stored messages text that is known to
// be on the account, so an unchanged conversation costs one comparison.
const cache = { uid: null as string | null, states: null as Record<string, SyncState> | null, dirty: null as Set<string> | null, sent: new Map<string, string>() };
function cached(): typeof cache {
  const uid = currentLocalUser();
  if (cache.uid !== uid) Object.assign(cache, { uid, states: null, dirty: null, sent: new Map() });
  return cache;
}

function readStates(): Record<string, SyncState> {
  const c = cached();
  if (!c.states) {
    const raw = read<Record<string, unknown>>(SYNC, {}, isObject);
    const out: Record<string, SyncState> = {};
    for (const [id, s] of Object.entries(raw)) if (isObject(s) && isObject((s as SyncState).h)) out[id] = s as SyncState;
    c.states = out;
  }
  return c.states;
}
function writeStates(states: Record<string, SyncState>): void {
  cached().states = states;
  write(SYNC, states);
}
function saveState(id: string, state: SyncState): void {
  writeStates({ ...readStates(), [id]: state });
}
function readIds(name: string): Set<string> {
  return new Set(read<unknown[]>(name, [], isList).filter((v): v is string => typeof v === "string"));
}
function dirtySet(): Set<string> {
  const c = cached();
  c.dirty ??= readIds(DIRTY);
  return c.dirty;
}
const dirty = {
  read: () => new Set(dirtySet()),
  add(id: string) {
    const s = dirtySet();
    if (s.has(id)) return;
    s.add(id);
    write(DIRTY, [...s]);
  },
  drop(ids: Iterable<string>) {
    const s = dirtySet();
    let changed = false;
    for (const id of ids) changed = s.delete(id) || changed;
    if (changed) write(DIRTY, [...s]);
  },
};

// Ids whose account copy must still be deleted. The chat list hides them;
// the set mirrors the stored list of the signed-in account.
export const pendingDeletes = new Set<string>();
function loadPending(): void {
  pendingDeletes.clear();
  for (const id of readIds(PENDING)) pendingDeletes.add(id);
}
function savePending(): void {
  write(PENDING, [...pendingDeletes]);
}

export function quotaUntil(): number {
  const v = read<unknown>(QUOTA, 0, (x) => typeof x === "number" && Number.isFinite(x));
  return typeof v === "number" ? v : 0;
}

const module = {
  failCount: 0,
  timer: null as ReturnType<typeof setTimeout> | null,
  running: null as Promise<void> | null,
  rerun: false,
  started: false,
  lastUser: null as string | null,
};

function refreshStatus(extra: Partial<LocalSyncStatus> = {}): void {
  const states = readStates();
  const errors: string[] = [];
  const full: string[] = [];
  for (const [id, s] of Object.entries(states)) {
    if (typeof s.error === "string") errors.push(s.error);
    if (s.full) full.push(id);
  }
  useLocalSyncStatus.setState({ errors, full, quotaUntil: quotaUntil(), ...extra });
}

// ---- requests --------------------------------------------------------------

function signedInUid(): string | null {
  const uid = currentLocalUser();
  const user = hasCloud() ? cloud().auth.currentUser() : null;
  return uid && user?.uid === uid ? uid : null;
}

async function idToken(): Promise<string | null> {
  const user = hasCloud() ? cloud().auth.currentUser() : null;
  if (!user) return null;
  try {
    return await user.getIdToken();
  } catch {
    return null;
  }
}

const conversationPath = (id: string) => `${apiBaseUrl}/chat/conversations/${encodeURIComponent(id)}`;

async function errorOf(res: Response): Promise<SyncHttpError> {
  let detail = {};
  try {
    const body = (await res.json()) as { detail?: unknown };
    if (isObject(body.detail)) detail = body.detail as object;
  } catch {
    // A body that is not JSON carries no detail.
  }
  return new SyncHttpError(res.status, detail);
}

async function putConversation(id: string, token: string, body: unknown): Promise<void> {
  const res = await fetch(`${conversationPath(id)}/byo`, {
    method: "PUT",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw await errorOf(res);
}

async function deleteRemote(id: string, token: string): Promise<void> {
  const res = await fetch(conversationPath(id), { method: "DELETE", headers: { Authorization: `Bearer ${token}` } });
  if (!res.ok && res.status !== 404) throw new SyncHttpError(res.status);
}

function fullToast(title: string): void {
  useToastStore.getState().addToast({
    type: "error",
    title: "Sohbet velorin hesabına kaydedilemedi",
    message: `“${title || "Sohbet"}”: Bu sohbet çok uzun; yeni bir sohbette devam edin.`,
  });
}

// ---- one conversation --------------------------------------------------------

export async function syncConversation(record: LocalConversation, token: string, uid: string): Promise<SyncResult> {
  const id = record.id;
  const stored = readStates()[id];
  const state: SyncState = stored ? { ...stored, h: { ...stored.h } } : { h: {} };
  if (state.conflict) return "ok";
  if (state.error !== undefined) return "skip";
  if (state.full) {
    fullToast(record.title);
    return "ok";
  }
  const title = record.title ?? "";
  const text = localMessagesText(id);
  const sent = cached().sent;
  if (stored && state.t === title && text !== "" && sent.get(id) === text) return "ok";
  sent.delete(id);
  const messages = normalizeForSync(loadLocalMessages(id), record.updatedAt).map(capMessage);
  const hashes = messages.map(messageHash);
  const changed: Array<{ m: SyncMessage; hash: string }> = [];
  const present = new Set<string>();
  messages.forEach((m, i) => {
    present.add(m.id);
    if (state.h[m.id] !== hashes[i]) changed.push({ m, hash: hashes[i] });
  });
  let deleted = Object.keys(state.h).filter((k) => !present.has(k));
  if (state.partial && deleted.length > 0) {
    for (const k of deleted) delete state.h[k];
    if (stored) saveState(id, state);
    deleted = [];
  }
  if (stored && changed.length === 0 && deleted.length === 0 && state.t === title) {
    sent.set(id, text);
    return "ok";
  }
  if (messages.length === 0) return "ok";

  const base: Record<string, unknown> = { engine: (TURN_ENGINES as readonly string[]).includes(record.model) ? record.model : "claude" };
  if (record.model) base.model = record.model;
  if (title) base.title = title;
  base.updatedAt = record.updatedAt;
  const hashOf = new Map(changed.map((c) => [c.m.id, c.hash]));

  try {
    for (const batch of planBatches(changed.map((c) => c.m), deleted)) {
      let sent = batch.messages;
      for (let attempt = 0; ; attempt++) {
        if (signedInUid() !== uid) return "aborted";
        try {
          await putConversation(id, token, { ...base, messages: sent, ...(batch.deleteIds ? { deleteIds: batch.deleteIds } : {}) });
          break;
        } catch (e) {
          if (attempt > 0 || !(e instanceof SyncHttpError) || e.status !== 413) throw e;
          const listed = e.detail.code === "message_too_large" && Array.isArray(e.detail.ids) ? new Set(e.detail.ids.map(String)) : null;
          sent = sent.map((m) => (!listed || listed.has(m.id) ? shrinkMessage(m) : m));
        }
      }
      if (signedInUid() !== uid) return "aborted";
      for (const m of batch.messages) state.h[m.id] = hashOf.get(m.id) ?? "";
      for (const k of batch.deleteIds ?? []) delete state.h[k];
      state.t = title;
      if (findLocalConversation(id)) saveState(id, state);
    }
  } catch (e) {
    return failed(e, id, title, state);
  }
  if (signedInUid() === uid && !findLocalConversation(id)) void deleteServerCopy(id);
  else if (localMessagesText(id) === text) sent.set(id, text);
  return "ok";
}

function failed(e: unknown, id: string, title: string, state: SyncState): SyncResult {
  if (!(e instanceof SyncHttpError)) return "retry";
  const { status, detail } = e;
  if (status === 409) {
    saveState(id, { ...state, conflict: true });
    return "ok";
  }
  if (status === 429 && detail.code === "byo_quota") {
    if (detail.scope !== "conversation") {
      write(QUOTA, nextQuotaReset());
      return "quota";
    }
    saveState(id, { ...state, full: true });
    fullToast(title);
    return "ok";
  }
  const reason = status === 413 ? "mesaj çok büyük" : status === 400 || status === 422 ? `geçersiz veri (${status})` : null;
  if (!reason) return "retry";
  console.warn("BYO sohbeti sunucuya yazılamadı:", id, status);
  saveState(id, { ...state, error: `“${title || "Sohbet"}”: ${reason}` });
  return "skip";
}

// ---- passes ----------------------------------------------------------------

export async function runLocalSync(): Promise<void> {
  const uid = signedInUid();
  if (!uid) return;
  const token = await idToken();
  if (!token || signedInUid() !== uid) return;
  useLocalSyncStatus.setState({ syncing: true });
  let aborted = false;
  let success = true;
  try {
    loadPending();
    for (const id of [...pendingDeletes]) {
      try {
        await deleteRemote(id, token);
      } catch {
        break;
      }
      if (signedInUid() !== uid) {
        aborted = true;
        break;
      }
      pendingDeletes.delete(id);
      savePending();
    }
    if (!aborted && !(Date.now() < quotaUntil())) {
      // One read of the list for the pass; a conversation deleted meanwhile
      // has no messages left and is only checked for its account copy.
      const records = new Map(listLocalConversations().map((r) => [r.id, r]));
      for (const id of dirty.read()) {
        if (signedInUid() !== uid) {
          aborted = true;
          break;
        }
        const record = records.get(id);
        if (!record) {
          dirty.drop([id]);
          continue;
        }
        const result = await syncConversation(record, token, uid);
        if (result === "ok") dirty.drop([id]);
        else if (result === "retry") success = false;
        else if (result === "aborted") aborted = true;
        if (result === "quota" || result === "aborted") break;
      }
    }
  } finally {
    if (aborted || signedInUid() !== uid) {
      useLocalSyncStatus.setState({ syncing: false });
    } else {
      module.failCount = success ? 0 : module.failCount + 1;
      refreshStatus({ failing: module.failCount >= FAILING_AFTER, syncing: false });
    }
  }
}

// One pass at a time; a request during a pass runs it once more after.
export function scheduleLocalSync(): Promise<void> {
  if (module.running) {
    module.rerun = true;
    return module.running;
  }
  module.running = (async () => {
    do {
      module.rerun = false;
      try {
        await runLocalSync();
      } catch (e) {
        console.error("BYO senkronu başarısız:", e);
      }
    } while (module.rerun);
  })().finally(() => {
    module.running = null;
  });
  return module.running;
}

export function markLocalDirty(id: string): void {
  if (!currentLocalUser() || !isLocalConversationId(id)) return;
  dirty.add(id);
  if (module.timer) clearTimeout(module.timer);
  module.timer = setTimeout(() => {
    module.timer = null;
    void scheduleLocalSync();
  }, DEBOUNCE_MS);
}

export function startLocalSync(): void {
  if (!module.started) {
    module.started = true;
    window.addEventListener("online", () => void scheduleLocalSync());
    setInterval(() => {
      loadPending();
      if (dirty.read().size > 0 || pendingDeletes.size > 0) void scheduleLocalSync();
    }, PERIOD_MS);
  }
  const uid = currentLocalUser();
  if (!uid) return;
  loadPending();
  if (uid !== module.lastUser) {
    module.lastUser = uid;
    module.failCount = 0;
    useLocalSyncStatus.setState({ failing: false });
    const states = readStates();
    const waiting = dirty.read();
    const listed = listLocalConversations();
    for (const r of listed) if (!states[r.id] && !waiting.has(r.id)) dirty.add(r.id);
    const ids = new Set(listed.map((r) => r.id));
    const kept = Object.fromEntries(Object.entries(states).filter(([id]) => ids.has(id)));
    if (Object.keys(kept).length !== Object.keys(states).length) writeStates(kept);
    refreshStatus();
  }
  void scheduleLocalSync();
}

export function retryLocalSync(): Promise<void> {
  const states = readStates();
  for (const s of Object.values(states)) delete s.error;
  writeStates(states);
  module.failCount = 0;
  refreshStatus({ failing: false });
  return scheduleLocalSync();
}

export async function deleteServerCopy(id: string): Promise<void> {
  dirty.drop([id]);
  const states = readStates();
  if (id in states) {
    delete states[id];
    writeStates(states);
  }
  loadPending();
  pendingDeletes.add(id);
  savePending();
  refreshStatus();
  const token = await idToken();
  if (!token) return;
  try {
    await deleteRemote(id, token);
    pendingDeletes.delete(id);
    savePending();
  } catch (e) {
    console.warn("Sohbetin sunucu kopyası silinemedi; yeniden denenecek:", e);
  }
}

export function forgetSyncState(ids: string[]): void {
  const states = readStates();
  for (const id of ids) delete states[id];
  writeStates(states);
  dirty.drop(ids);
  refreshStatus();
}

// Conversations whose messages may not all be on the account: waiting,
// never synced, refused, or stopped for conflict or length.
export function countUnsynced(ids: string[]): number {
  const states = readStates();
  const waiting = dirty.read();
  return ids.filter((id) => {
    const s = states[id];
    return waiting.has(id) || !s || s.error !== undefined || s.conflict || s.full;
  }).length;
}

// ---- restore ---------------------------------------------------------------

export interface RestoredConversation {
  messages: ChatMessageRecord[];
  engine: string;
  model?: string;
  byo: boolean;
  complete: boolean;
}

const validMessage = (m: unknown): m is ChatMessageRecord =>
  isObject(m) && ((m as ChatMessageRecord).role === "user" || (m as ChatMessageRecord).role === "assistant");

export async function restoreSyncedConversation(id: string): Promise<RestoredConversation | null> {
  const token = await idToken();
  if (!token) throw new Error("Not authenticated");
  let messages: ChatMessageRecord[] = [];
  let conversation = null as { engine?: unknown; model?: unknown; source?: unknown } | null;
  let hasMore = true;
  for (let page = 0; page < RESTORE_PAGES; page++) {
    const oldest = messages.find((m) => typeof m.id === "string" && m.id !== "")?.id;
    const query = page > 0 && oldest ? `?before=${encodeURIComponent(String(oldest))}` : "";
    const res = await fetch(`${conversationPath(id)}/messages${query}`, { headers: { Authorization: `Bearer ${token}` } });
    if (res.status === 404) return null;
    if (!res.ok) throw new SyncHttpError(res.status);
    const body = (await res.json()) as { conversation?: unknown; messages?: unknown; hasMore?: unknown };
    const got = Array.isArray(body.messages) ? body.messages.filter(validMessage) : [];
    if (isObject(body.conversation)) conversation = body.conversation as NonNullable<typeof conversation>;
    messages = [...got, ...messages];
    hasMore = body.hasMore === true;
    if (!hasMore || got.length === 0 || (page > 0 && !oldest)) break;
  }
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);
  return {
    messages,
    engine: text(conversation?.engine) ?? "claude",
    model: text(conversation?.model),
    byo: conversation?.source === "desktop-byo",
    complete: !hasMore,
  };
}

export function markRestoredSynced(record: LocalConversation, messages: ChatMessageRecord[], complete: boolean): void {
  const h: Record<string, string> = {};
  for (const m of normalizeForSync(messages, record.updatedAt).map(capMessage)) h[m.id] = messageHash(m);
  saveState(record.id, complete ? { h, t: record.title } : { h, t: record.title, partial: true });
  dirty.drop([record.id]);
  refreshStatus();
}

// The opener's restore: a desktop conversation becomes a local record again,
// with its history marked as already on the account.
export async function restoreForOpener(id: string): Promise<RestoredConversation | null> {
  const result = await restoreSyncedConversation(id);
  if (!result || !result.byo) return result;
  const first = result.messages.find((m) => m.role === "user");
  const title = String(first?.displayContent || first?.content || "").trim().slice(0, 80) || "Sohbet";
  const lastTime = timeMillis(result.messages[result.messages.length - 1]?.createdAt);
  const record: LocalConversation = {
    id,
    title,
    updatedAt: new Date(lastTime ?? Date.now()).toISOString(),
    sessionId: result.engine === "claude" ? crypto.randomUUID() : "",
    started: false,
    model: result.model || result.engine,
    transcriptPending: true,
  };
  restoreLocalConversation(record, result.messages);
  markRestoredSynced(record, result.messages, result.complete);
  return result;
}

// ---- delete and wipe ---------------------------------------------------------

export type WipeReport = LocalDataReport;

// Set by the chat: moves the view off an open conversation that is going.
let leaveOpen: (ids: (id: string) => boolean) => void = () => {};
export function installLeaveOpenConversation(fn: (ids: (id: string) => boolean) => void): void {
  leaveOpen = fn;
}

// Resolves true when the id named a local conversation and was handled: the
// engines drop what they kept of it, then the record, its messages and its
// account copy go.
export async function deleteLocalConversation(id: string): Promise<boolean> {
  if (!isLocalConversationId(id)) return false;
  const record = findLocalConversation(id);
  leaveOpen((open) => open === id);
  try {
    const report = await invokeCommand("local_conv_delete", { conv: id, model: record?.model ?? "", sessionId: record?.sessionId ?? "" });
    if (report && Array.isArray(report.skipped) && report.skipped.length > 0) console.warn("Yerel sohbet: silinmeyen motor kayıtları", report.skipped);
  } catch (e) {
    console.warn("Yerel sohbetin motor kayıtları silinemedi:", e);
  }
  removeLocalConversation(id);
  void deleteServerCopy(id);
  return true;
}

// Every local conversation leaves this machine; the account copies stay and
// no deletion is queued.
export async function wipeLocalConversations(): Promise<WipeReport> {
  const ids = listLocalConversations().map((r) => r.id);
  forgetSyncState(ids);
  leaveOpen((open) => isLocalConversationId(open));
  try {
    return await invokeCommand("local_data_wipe", { convs: ids });
  } finally {
    clearLocalConversations();
  }
}

// Tests only.
export function resetSyncForTests(): void {
  if (module.timer) clearTimeout(module.timer);
  Object.assign(module, { failCount: 0, timer: null, running: null, rerun: false, lastUser: null });
  Object.assign(cache, { uid: null, states: null, dirty: null, sent: new Map() });
  pendingDeletes.clear();
  useLocalSyncStatus.setState({ failing: false, syncing: false, errors: [], quotaUntil: 0, full: [] });
  const key = localKey(QUOTA);
  if (key) removeKey(key);
}
