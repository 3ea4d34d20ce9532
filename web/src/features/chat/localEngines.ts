// What the chat calls of the local engines. The store of local conversations
// and the pure helpers come from the local-engine feature's light part; the
// router, the delete and the restore are a port that the chat-root wiring
// installs, so until it runs every message goes to the service.
import { useModelChoiceStore } from "../localEngines/engineChoice";
import type { RoutedMessage } from "../localEngines/route";
import type { ChatMessageRecord, StreamEventHandler } from "./types";

export { engineChoiceFor } from "../localEngines/engineChoice";
export {
  dropHandoff,
  findLocalConversation,
  isLocalConversationId,
  listLocalConversations,
  loadLocalMessages,
} from "../localEngines/store";
export { attachedFileDisplayText, conversationDisplayTitle as conversationTitle } from "../localEngines/titles";
export type { RoutedMessage };

export interface LocalEnginePort {
  routeToLocalEngine(message: string, conversationId: string | null, onEvent: StreamEventHandler, signal?: AbortSignal): RoutedMessage;
  // Resolves true when the id named a local conversation and was handled.
  deleteLocalConversation(id: string): Promise<boolean>;
  restoreSyncedConversation(
    id: string,
  ): Promise<{ messages: ChatMessageRecord[]; engine: string; model?: string; byo: boolean; complete: boolean } | null>;
}

const passThrough: LocalEnginePort = {
  routeToLocalEngine: (message, conversationId, onEvent) => ({ message, conversationId, onEvent }),
  deleteLocalConversation: async () => false,
  restoreSyncedConversation: async () => null,
};
let port: LocalEnginePort = passThrough;

export function installLocalEnginePort(parts: LocalEnginePort): void {
  port = parts;
}

export function routeToLocalEngine(message: string, conversationId: string | null, onEvent: StreamEventHandler, signal?: AbortSignal): RoutedMessage {
  return port.routeToLocalEngine(message, conversationId, onEvent, signal);
}

export function deleteLocalConversation(id: string): Promise<boolean> {
  return port.deleteLocalConversation(id);
}

export function restoreSyncedConversation(id: string): ReturnType<LocalEnginePort["restoreSyncedConversation"]> {
  return port.restoreSyncedConversation(id);
}

// The service's model is never overridden from the desktop.
export function serverModelOverride(): string | undefined {
  return undefined;
}

// The engine picker's choice (null: the service).
export const modelChoice = {
  get: (): string | null => useModelChoiceStore.getState().choice,
  set: (choice: string | null): void => useModelChoiceStore.getState().set(choice),
};
