// Opening a conversation and starting a new one (the sidebar and the
// continue tiles call these). Loads re-check that the conversation is still
// the open one after every wait.
import { websiteBaseUrl } from "../../config/settings";
import { getConversationMessagesPage } from "./chatApi";
import { chatEnv } from "./chatEnv";
import { useChatStore } from "./chatStore";
import {
  attachedFileDisplayText,
  engineChoiceFor,
  isLocalConversationId,
  listLocalConversations,
  loadLocalMessages,
  modelChoice,
  restoreSyncedConversation,
} from "./localEngines";
import type { ChatMessageRecord } from "./types";

// Shows an attached-file block of a stored user text as its one-line mark.
export function compactMessages(messages: ChatMessageRecord[]): ChatMessageRecord[] {
  return messages.map((m) =>
    m.role === "user" && typeof m.content === "string" && m.content.includes("[Bağlı dosya —")
      ? { ...m, content: attachedFileDisplayText(m.content) }
      : m,
  );
}

const isOpen = (id: string) => useChatStore.getState().conversationId === id;

// The conversation whose messages are on the way: a second click waits for
// them instead of asking twice.
let loading: string | null = null;

export async function openConversation(id: string, onMissing?: () => void): Promise<void> {
  chatEnv().navigate("/dashboard");
  const chat = useChatStore.getState();
  if (chat.isStreaming) return;
  // Open already: nothing to do, unless its messages never came (a failed
  // load leaves it open and empty, and a click on its row asks again).
  if (chat.conversationId === id && (chat.messages.length > 0 || loading === id || isLocalConversationId(id))) return;
  chat.closePreview();
  chat.setConversationId(id);
  chat.setView("chat");
  // Nothing of the previous conversation stays under the new row while its
  // messages load, or after they fail to.
  chat.setMessages([], false);

  if (isLocalConversationId(id)) {
    const record = listLocalConversations().find((r) => r.id === id);
    if (record) {
      modelChoice.set(engineChoiceFor(record.model));
      chat.setMessages(compactMessages(loadLocalMessages(id)));
    } else {
      await restoreLocalFromServer(id, onMissing);
    }
    return;
  }

  if (modelChoice.get()?.startsWith("byo:")) modelChoice.set(null);
  loading = id;
  try {
    const page = await getConversationMessagesPage(id);
    if (!isOpen(id)) return;
    useChatStore.getState().setMessages(compactMessages(page.messages), page.hasMore);
  } catch (error) {
    if (error instanceof Error && error.message === "HTTP 404" && onMissing && isOpen(id)) {
      onMissing();
      return;
    }
    console.error("Sohbet yüklenemedi:", error);
  } finally {
    if (loading === id) loading = null;
  }
}

async function restoreLocalFromServer(id: string, onMissing?: () => void): Promise<void> {
  try {
    const result = await restoreSyncedConversation(id);
    if (!isOpen(id)) return;
    if (!result) {
      onMissing?.();
      return;
    }
    if (!result.byo) {
      useChatStore.getState().newConversation();
      const host = new URL(websiteBaseUrl).host;
      chatEnv().toast(
        "info",
        "Açılamadı",
        `Bu sohbet uygulamanın eski bir sürümünde oluşturulmuş; ${host} web sitesindeki sohbet listesinden görüntüleyebilirsiniz.`,
      );
      return;
    }
    // The port has already stored it again as a local conversation.
    modelChoice.set(engineChoiceFor(result.model || result.engine));
    useChatStore.getState().setMessages(compactMessages(result.messages));
  } catch (error) {
    console.error("Sohbet sunucudan yüklenemedi:", error);
    if (isOpen(id)) {
      chatEnv().toast("error", "Yüklenemedi", "Sohbet sunucudan yüklenemedi; bağlantınızı denetleyip yeniden deneyin.");
    }
  }
}

export function startNewConversation(): void {
  chatEnv().navigate("/dashboard");
  const chat = useChatStore.getState();
  if (chat.isStreaming) return;
  chat.closePreview();
  chat.newConversation();
  chat.setView("chat");
}

// After a conversation is deleted: if it is the open one, the chat moves on
// to a new conversation.
export function leaveConversation(id: string): void {
  const chat = useChatStore.getState();
  if (chat.conversationId !== id) return;
  chat.closePreview();
  chat.newConversation();
  chat.setView("chat");
}
