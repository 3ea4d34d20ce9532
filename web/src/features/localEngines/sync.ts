// The copy of local conversations to the account, its restore and the
// account-side delete are not part of this build yet: conversations stay on
// this machine, nothing is queued, and the sync status stays idle. The names
// and shapes are the ones the sidebar and account menu read.
import { create } from "zustand";

import { invokeCommand } from "../../host/commands";
import type { ChatMessageRecord } from "../chat/types";
import { findLocalConversation, isLocalConversationId, removeLocalConversation } from "./store";

export interface LocalSyncStatus {
  failing: boolean;
  syncing: boolean;
  errors: string[];
  quotaUntil: number;
  full: string[];
}

export const useLocalSyncStatus = create<LocalSyncStatus>(() => ({ failing: false, syncing: false, errors: [], quotaUntil: 0, full: [] }));

export const pendingDeletes = new Set<string>();

export function startLocalSync(): void {}

export function markLocalDirty(_id: string): void {}

export async function retryLocalSync(): Promise<void> {
  useLocalSyncStatus.setState({ failing: false, errors: [] });
}

export async function restoreSyncedConversation(
  _id: string,
): Promise<{ messages: ChatMessageRecord[]; engine: string; model?: string; byo: boolean; complete: boolean } | null> {
  return null;
}

// Resolves true when the id named a local conversation and was handled: its
// record and messages leave this machine's store, and the engines drop what
// they kept of it (best effort; a failure leaves only the engine's files).
export async function deleteLocalConversation(id: string): Promise<boolean> {
  if (!isLocalConversationId(id)) return false;
  const record = findLocalConversation(id);
  removeLocalConversation(id);
  if (record) {
    await invokeCommand("local_conv_delete", { conv: id, model: record.model, sessionId: record.sessionId }).catch((e) =>
      console.warn("[zelt] yerel sohbet motorlardan silinemedi:", e),
    );
  }
  return true;
}
