// What the chat calls of the local engines. Until that module lands these are
// pass-throughs: every message goes to the service, no conversation is local
// to this machine, and nothing is recorded. The names and shapes are the
// ones the local-engine module exports, so the swap is an import change.
import { create } from "zustand";

import type { ChatMessageRecord, StreamEventHandler } from "./types";

export function isLocalConversationId(id: unknown): boolean {
  return typeof id === "string" && id.length > 0 && id.startsWith("local-");
}

export interface RoutedMessage {
  message: string;
  conversationId: string | null;
  onEvent: StreamEventHandler;
  local?: Promise<{ conversationId: string }>;
}

export function routeToLocalEngine(
  message: string,
  conversationId: string | null,
  onEvent: StreamEventHandler,
  _signal?: AbortSignal,
): RoutedMessage {
  return { message, conversationId, onEvent };
}

export function serverModelOverride(): string | undefined {
  return undefined;
}

// Resolves true when the id named a local conversation and was handled.
export async function deleteLocalConversation(id: string): Promise<boolean> {
  return isLocalConversationId(id);
}

// Removes every hand-over entry whose source or target is one of the ids.
export function dropHandoff(ids: string[]): void {
  const gone = new Set(ids);
  let changed = false;
  for (const [from, to] of local.handoff) {
    if (gone.has(from) || gone.has(typeof to === "string" ? to : to.id)) {
      local.handoff.delete(from);
      changed = true;
    }
  }
  if (changed) window.dispatchEvent(new Event(HANDOFF_EVENT));
}

export function loadLocalMessages(_id: string): ChatMessageRecord[] {
  return [];
}

// The compact form of a user text that carries an attached case-file block:
// a clip mark with the file's title, a blank line and the user's question.
export function attachedFileDisplayText(text: string): string {
  const start = text.indexOf("[Bağlı dosya —");
  if (start < 0) return text;
  const endMark = "[Dosyanın sonu]";
  const endAt = text.indexOf(endMark, start);
  const blockEnd = endAt < 0 ? text.length : endAt + endMark.length;
  const block = text.slice(start, blockEnd);
  const titleMatch = /Başlık \/ talep: ([^\n]*)/.exec(block);
  const title = titleMatch?.[1].trim() || "Bağlı dosya";
  let question: string;
  if (text.slice(0, start).trim()) {
    question = text.slice(0, start);
  } else {
    const rest = text.slice(blockEnd);
    const marker = rest.indexOf("Kullanıcının sorusu:");
    question = marker < 0 ? rest : rest.slice(marker + "Kullanıcının sorusu:".length);
  }
  return `📎 ${title}\n\n${question.trim()}`.trim();
}

// A conversation's title for lists: its title, else its last message.
export function conversationTitle(entry: { title?: string; lastMessage?: string }): string {
  const text = entry.title || entry.lastMessage || "";
  if (text.startsWith("[Bağlı dosya")) return "Dosyalı sohbet";
  return text || "Adsız sohbet";
}

export interface LocalConversationRecord {
  id: string;
  title: string;
  updatedAt: number;
  sessionId: string;
  started: boolean;
  model: string;
  effort?: string;
  transcriptPending?: boolean;
}

export function listLocalConversations(): LocalConversationRecord[] {
  return [...local.conversations].sort((a, b) => b.updatedAt - a.updatedAt);
}

export function engineChoiceFor(engine: string | null | undefined): string {
  return ["agy", "cursor", "grok", "opencode", "codex"].includes(engine ?? "") ? `byo:${engine}` : "byo:claude";
}

// The engine picker's choice; with no local engines every message goes to
// the service, so the choice stays null.
export const modelChoice = {
  get: (): string | null => null,
  set: (_model: string | null): void => {},
};

export async function restoreSyncedConversation(
  _id: string,
): Promise<{ messages: ChatMessageRecord[]; engine: string; model?: string; byo: boolean; complete: boolean } | null> {
  return null;
}

// ---- The local conversation store, its sync and the hand-over map ---------
// Until the local-engine module lands, the store is an in-memory list that
// starts empty; tests fill it through setLocalStandIns. The interface is the
// module's: listeners, the sync status store and the "velorin-handoff" event.

// A service conversation handed over to a local one (the local id), or a
// local conversation that continued on the service.
export type HandoffTarget = string | { to: "server"; id: string };

export const HANDOFF_EVENT = "velorin-handoff";

const local = {
  conversations: [] as LocalConversationRecord[],
  legacy: [] as LocalConversationRecord[],
  handoff: new Map<string, HandoffTarget>(),
  pendingDeletes: new Set<string>(),
};
const storeListeners = new Set<() => void>();

export function onLocalStoreChange(listener: () => void): () => void {
  storeListeners.add(listener);
  return () => void storeListeners.delete(listener);
}

export function readHandoffMap(_cleanUp = false): Map<string, HandoffTarget> {
  return new Map(local.handoff);
}

export function pendingLocalDeletes(): Set<string> {
  return new Set(local.pendingDeletes);
}

export function listLegacyConversations(): LocalConversationRecord[] {
  return [...local.legacy];
}

// Nothing to offer while no legacy conversations exist.
export async function promptLegacyMigration(_uid: string, _options: { auto?: boolean; returnFocus?: HTMLElement | null } = {}): Promise<void> {}

export interface LocalSyncStatus {
  failing: boolean;
  syncing: boolean;
  errors: string[];
  quotaUntil: number;
  full: string[];
}

export const useLocalSyncStatus = create<LocalSyncStatus>(() => ({ failing: false, syncing: false, errors: [], quotaUntil: 0, full: [] }));

export async function retryLocalSync(): Promise<void> {
  useLocalSyncStatus.setState({ failing: false, errors: [] });
}

export function setLocalStandIns(parts: {
  conversations?: LocalConversationRecord[];
  legacy?: LocalConversationRecord[];
  handoff?: Record<string, HandoffTarget>;
  pendingDeletes?: string[];
}): void {
  if (parts.conversations) local.conversations = [...parts.conversations];
  if (parts.legacy) local.legacy = [...parts.legacy];
  if (parts.pendingDeletes) local.pendingDeletes = new Set(parts.pendingDeletes);
  if (parts.handoff) local.handoff = new Map(Object.entries(parts.handoff));
  storeListeners.forEach((l) => l());
  if (parts.handoff) window.dispatchEvent(new Event(HANDOFF_EVENT));
}
