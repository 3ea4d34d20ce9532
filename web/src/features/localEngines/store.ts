// Conversations held with a local engine, kept in localStorage under the
// signed-in account's scope ("velorin-zelt:u:{uid}:"): the list of records
// (newest first, at most 200), each conversation's messages, and the
// hand-over map that links a conversation to the one it continued in.
//
// Without a signed-in account every read gives its default and every write
// is skipped. Ids removed in this page session are remembered so that a late
// write (a turn finishing after a delete) cannot bring a record back.
import {
  keysWithPrefix,
  readJson,
  readText,
  removeKey,
  removePrefix,
  scopedKey,
  writeJson,
  type WriteOptions,
} from "../../services/storage";
import type { ChatMessageRecord } from "../chat/types";

export const LIST_CAP = 200;
export const HANDOFF_EVENT = "velorin-handoff";
const LIST = "byo:list";
const MSGS = "byo:msgs:";
const HANDOFF = "handoff";

// Engine ids of the per-turn engines; any other `model` means Claude.
export const TURN_ENGINES = ["codex", "agy", "cursor", "grok", "opencode"] as const;
export type EngineId = "claude" | (typeof TURN_ENGINES)[number];

export interface LocalConversation {
  id: string;
  title: string;
  updatedAt: string; // ISO 8601; ordering compares the texts
  sessionId: string;
  started: boolean;
  model: string; // engine id, or the Claude model id
  effort?: string | null;
  transcriptPending?: boolean;
}
export type LocalConversationRecord = LocalConversation;

// A service conversation continued in a local one (the local id), or a local
// conversation that continued on the service.
export type HandoffTarget = string | { to: "server"; id: string };
export type HandoffMap = Record<string, HandoffTarget>;

const state = {
  uid: null as string | null,
  deleted: new Set<string>(),
  pruned: false,
};
const listeners = new Set<() => void>();

export function isLocalConversationId(id: unknown): id is string {
  return typeof id === "string" && id.startsWith("local-");
}

export function engineOfRecord(record: Pick<LocalConversation, "model"> | null | undefined): EngineId {
  const m = record?.model ?? "";
  return (TURN_ENGINES as readonly string[]).includes(m) ? (m as EngineId) : "claude";
}

export function newLocalConversationId(): string {
  return `local-${crypto.randomUUID()}`;
}

// The user's own text of a message: before the transcript block and before
// the hand-over note in parentheses, trimmed, at most 80 characters.
export function localTitleFrom(text: string): string {
  let t = String(text ?? "");
  const marker = t.indexOf("<onceki_konusma>");
  if (marker >= 0) t = t.slice(0, marker);
  const note = t.lastIndexOf("\n\n(");
  if (note >= 0) t = t.slice(0, note);
  return t.trim().slice(0, 80);
}

// ---- scope and keys -------------------------------------------------------

export function currentLocalUser(): string | null {
  return state.uid;
}

export function localKey(name: string): string | null {
  return scopedKey(state.uid, name);
}

export function notifyLocalChange(): void {
  notify();
}

function notify(): void {
  for (const l of [...listeners]) {
    try {
      l();
    } catch (e) {
      console.error("[zelt] yerel sohbet dinleyicisi hata verdi:", e);
    }
  }
}

function dispatchHandoff(): void {
  try {
    window.dispatchEvent(new Event(HANDOFF_EVENT));
  } catch {
    // No window (tests of pure parts).
  }
}

export function subscribeLocalConversations(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

const isList = (v: unknown) => Array.isArray(v);
const isObject = (v: unknown) => typeof v === "object" && v !== null && !Array.isArray(v);

// A write under the current scope, with the orphan purge as its way to free
// space. Skipped (false) without an account.
function writeScoped(name: string, value: unknown, options: WriteOptions = {}): boolean {
  const key = localKey(name);
  if (!key) return false;
  return writeJson(key, value, { purge: () => purgeOrphans(), ...options });
}

// Removes message entries of conversations that are not in the list; an
// unreadable list removes nothing.
export function purgeOrphans(listKey: string | null = localKey(LIST), msgPrefix: string | null = localKey(MSGS)): number {
  if (!listKey || !msgPrefix) return 0;
  const list = readJson<unknown>(listKey, [], () => true);
  if (!Array.isArray(list)) return 0;
  const ids = new Set(list.map((r) => (isObject(r) ? (r as { id?: unknown }).id : undefined)).filter((id) => typeof id === "string"));
  return removePrefix(msgPrefix, (k) => !ids.has(k.slice(msgPrefix.length)));
}

export function setLocalStoreUser(uid: string | null): void {
  if ((uid || null) === state.uid) return;
  state.uid = uid || null;
  state.pruned = false;
  const n = purgeOrphans();
  if (n > 0) console.info(`Sahipsiz ${n} yerel sohbet kaydı silindi`);
  notify();
  dispatchHandoff();
}

// ---- records --------------------------------------------------------------

function validRecord(r: unknown): r is LocalConversation {
  return isObject(r) && typeof (r as LocalConversation).id === "string" && (r as LocalConversation).id !== "";
}

function readList(): LocalConversation[] {
  const key = localKey(LIST);
  if (!key) return [];
  return readJson<unknown[]>(key, [], isList).filter(validRecord);
}

export function listLocalConversations(): LocalConversation[] {
  return [...readList()].sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

export function findLocalConversation(id: string | null | undefined): LocalConversation | null {
  if (!id) return null;
  return readList().find((r) => r.id === id) ?? null;
}

export function upsertLocalConversation(record: LocalConversation): boolean {
  if (!localKey(LIST) || state.deleted.has(record.id)) return false;
  const rest = readList().filter((r) => r.id !== record.id);
  const next = [record, ...rest];
  const cut = next.slice(LIST_CAP);
  const ok = writeScoped(LIST, next.slice(0, LIST_CAP));
  if (ok && cut.length > 0) {
    for (const r of cut) removeMessages(r.id);
    dropHandoff(cut.map((r) => r.id));
  }
  notify();
  return ok;
}

export function restoreLocalConversation(record: LocalConversation, messages: ChatMessageRecord[]): void {
  state.deleted.delete(record.id);
  saveLocalMessages(record.id, messages);
  upsertLocalConversation(record);
}

export function removeLocalConversation(id: string): void {
  state.deleted.add(id);
  const list = readList();
  if (list.some((r) => r.id === id)) writeScoped(LIST, list.filter((r) => r.id !== id), { notify: false });
  dropHandoff([id]);
  removeMessages(id);
  notify();
}

export function clearLocalConversations(): void {
  for (const r of readList()) state.deleted.add(r.id);
  const key = localKey(LIST);
  if (key) removeKey(key);
  const prefix = localKey(MSGS);
  if (prefix) removePrefix(prefix);
  const map = readRawHandoff();
  const kept: HandoffMap = {};
  for (const [from, to] of Object.entries(map)) {
    if (!isLocalConversationId(from) && typeof to === "string" && !isLocalConversationId(to)) kept[from] = to;
  }
  if (Object.keys(kept).length !== Object.keys(map).length) writeHandoff(kept);
  notify();
}

export function wasDeletedThisSession(id: string): boolean {
  return state.deleted.has(id);
}

// ---- messages ---------------------------------------------------------------

export function loadLocalMessages(id: string): ChatMessageRecord[] {
  const key = localKey(MSGS + id);
  if (!key) return [];
  return readJson<unknown[]>(key, [], isList).filter(isObject) as ChatMessageRecord[];
}

// The stored text of a conversation's messages ("" when there is none): a
// cheap way to see that nothing changed since it was last read.
export function localMessagesText(id: string): string {
  const key = localKey(MSGS + id);
  return (key && readText(key)) || "";
}

export function saveLocalMessages(id: string, messages: ChatMessageRecord[]): boolean {
  if (state.deleted.has(id)) return false;
  return writeScoped(MSGS + id, messages);
}

function removeMessages(id: string): void {
  const key = localKey(MSGS + id);
  if (key) removeKey(key);
}

export function localMessageKeys(): string[] {
  const prefix = localKey(MSGS);
  return prefix ? keysWithPrefix(prefix) : [];
}

// ---- hand-over map ------------------------------------------------------------

function readRawHandoff(): HandoffMap {
  const key = localKey(HANDOFF);
  return key ? readJson<HandoffMap>(key, {}, isObject) : {};
}

// Keeps the two valid shapes: a local id as text target, and a server
// continuation {id, to: "server"} of a local conversation.
export function sanitizeHandoff(map: Record<string, unknown>): HandoffMap {
  const out: HandoffMap = {};
  for (const [from, to] of Object.entries(map)) {
    if (typeof to === "string") {
      if (isLocalConversationId(to)) out[from] = to;
    } else if (isObject(to)) {
      const t = to as { to?: unknown; id?: unknown };
      if (t.to === "server" && typeof t.id === "string" && t.id !== "" && isLocalConversationId(from)) out[from] = { id: t.id, to: "server" };
    }
  }
  return out;
}

function writeHandoff(map: HandoffMap): boolean {
  return writeScoped(HANDOFF, map);
}

export function readHandoffMap(prune = false): HandoffMap {
  const raw = readRawHandoff();
  const map = sanitizeHandoff(raw);
  let dropped = Object.keys(map).length !== Object.keys(raw).length;
  if (prune && !state.pruned && localKey(HANDOFF)) {
    state.pruned = true;
    const ids = new Set(readList().map((r) => r.id));
    for (const [from, to] of Object.entries(map)) {
      const localId = typeof to === "string" ? to : from;
      if (!ids.has(localId)) {
        delete map[from];
        dropped = true;
      }
    }
  }
  if (dropped) writeHandoff(map);
  return map;
}

export function recordHandoff(from: string | null | undefined, to: string | null | undefined): void {
  if (!from || !to || from === to) return;
  let target: HandoffTarget;
  if (isLocalConversationId(to)) target = to;
  else if (isLocalConversationId(from)) target = { id: to, to: "server" };
  else return;
  const map = sanitizeHandoff(readRawHandoff());
  map[from] = target;
  writeHandoff(map);
  dispatchHandoff();
}

export function dropHandoff(ids: string[]): void {
  const gone = new Set(ids);
  const map = sanitizeHandoff(readRawHandoff());
  let changed = false;
  for (const [from, to] of Object.entries(map)) {
    if (gone.has(from) || gone.has(typeof to === "string" ? to : to.id)) {
      delete map[from];
      changed = true;
    }
  }
  if (!changed) return;
  writeHandoff(map);
  dispatchHandoff();
}

// Tests only: forget the scope and the session's deletions.
export function resetLocalStoreForTests(): void {
  state.uid = null;
  state.deleted.clear();
  state.pruned = false;
  listeners.clear();
}
