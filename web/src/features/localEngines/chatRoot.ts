// Ties the local-engine chat to the chat and to the signed-in account, once:
// the chat's local-engine port, the user-change steps (forget the previous
// account's MCP token, re-scope the local store, start its sync, offer the
// legacy conversations) and the two chat-store subscriptions (a local
// conversation's messages saved whenever they settle, and user texts with a
// case-file block shown compact).
import { cloud, hasCloud } from "../../cloud";
import { useChatStore } from "../chat/chatStore";
import { installLocalEnginePort } from "../chat/localEngines";
import type { ChatMessageRecord } from "../chat/types";
import { registerUserChangeHook } from "../shell/userChange";
import { clearEngineChoices } from "./choices";
import { promptLegacyMigration } from "./legacy";
import { forgetMcpToken } from "./mcpToken";
import { routeToLocalEngine } from "./route";
import { isLocalConversationId, saveLocalMessages, setLocalStoreUser } from "./store";
import { deleteLocalConversation, installLeaveOpenConversation, markLocalDirty, restoreForOpener, startLocalSync } from "./sync";
import { attachedFileDisplayText } from "./titles";

let wired = false;

export function onUserChange(previousUid: string | null, uid: string | null): void {
  forgetMcpToken(previousUid);
  setLocalStoreUser(uid);
  if (!uid) {
    if (previousUid) clearEngineChoices();
    return;
  }
  startLocalSync();
  void promptLegacyMigration(uid, { auto: true });
}

const BLOCK_MARK = "[Bağlı dosya —";

function compactBlocks(messages: ChatMessageRecord[]): ChatMessageRecord[] | null {
  let changed = false;
  const next = messages.map((m) => {
    if (m.role !== "user" || typeof m.content !== "string" || !m.content.includes(BLOCK_MARK)) return m;
    changed = true;
    return { ...m, content: attachedFileDisplayText(m.content) };
  });
  return changed ? next : null;
}

export function wireLocalEngines(): void {
  if (wired) return;
  wired = true;
  installLocalEnginePort({ routeToLocalEngine, deleteLocalConversation, restoreSyncedConversation: restoreForOpener });
  installLeaveOpenConversation((going) => {
    const chat = useChatStore.getState();
    if (!going(chat.conversationId ?? "")) return;
    chat.closePreview();
    chat.newConversation();
    chat.setView("chat");
  });
  registerUserChangeHook(onUserChange);
  // The account signed in before this module loaded.
  const uid = hasCloud() ? (cloud().auth.currentUser()?.uid ?? null) : null;
  if (uid) onUserChange(null, uid);

  useChatStore.subscribe((state, before) => {
    if (state.messages === before.messages && state.isStreaming === before.isStreaming) return;
    const compact = compactBlocks(state.messages);
    if (compact) {
      useChatStore.setState({ messages: compact });
      return;
    }
    const id = state.conversationId;
    if (state.isStreaming || !isLocalConversationId(id) || state.messages.length === 0) return;
    if (saveLocalMessages(id, state.messages)) markLocalDirty(id);
  });
}
