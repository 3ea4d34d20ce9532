// What the chat calls of the local engines. Until that module lands these are
// pass-throughs: every message goes to the service, no conversation is local
// to this machine, and nothing is recorded. The names and shapes are the
// ones the local-engine module exports, so the swap is an import change.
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

export function dropHandoff(_ids: string[]): void {}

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
  return [];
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
