// The chat view's send: used by the composer, the confirmation cards and the
// retry button. Every send ends in exactly one terminal record in the store
// (done, error, stop or the synthesised broken-stream error), so the
// composer is never left disabled.
import { sendChatMessage } from "./chatApi";
import { useChatStore } from "./chatStore";
import { useAttachedFileStore } from "./contextStores";

export interface SendOptions {
  resend?: boolean;
  // The desktop layout tags its requests with ui "zelt".
  zelt?: boolean;
  // Called just before the answer starts, so the list sticks to its bottom.
  beforeStart?: () => void;
}

function isAbortError(error: unknown): boolean {
  return error instanceof Error ? error.name === "AbortError" : (error as { name?: string })?.name === "AbortError";
}

export async function sendChatText(text: string, options: SendOptions = {}): Promise<void> {
  const chat = useChatStore.getState();
  if (chat.isStreaming) return;
  if (!options.resend) chat.addMessage({ id: `user_${Date.now()}`, role: "user", content: text });
  options.beforeStart?.();
  chat.startStreaming();
  // The conversation as it was when the send began.
  const { conversationId, abortController } = useChatStore.getState();
  const signal = abortController?.signal;
  try {
    await useAttachedFileStore.getState().hazir;
    const attached = useAttachedFileStore.getState().bagli;
    const result = await sendChatMessage(
      text,
      conversationId,
      (event) => useChatStore.getState().handleSSEEvent(event),
      signal,
      options.zelt ? "zelt" : undefined,
      attached?.id,
    );
    const now = useChatStore.getState().conversationId;
    if (!conversationId && result.conversationId && (now === null || now === result.conversationId)) {
      useChatStore.getState().setConversationId(result.conversationId);
    }
  } catch (error) {
    // A stopped or abandoned answer already has its ending; nothing may be
    // appended after it.
    if (isAbortError(error) || signal?.aborted) return;
    const message = error instanceof Error && error.message ? error.message : "Bağlantı hatası";
    useChatStore.getState().handleSSEEvent({ type: "error", message });
  }
}

export function retryLastAnswer(options: Omit<SendOptions, "resend"> = {}): void {
  const text = useChatStore.getState().takeRetry();
  if (text !== null) void sendChatText(text, { ...options, resend: true });
}

// A confirmation card's answer: sent at once after the answer ended, parked
// while one is streaming (the "done" of the same conversation releases it).
export function sendConfirmation(answer: string, options: Omit<SendOptions, "resend"> = {}): void {
  if (useChatStore.getState().isStreaming) useChatStore.getState().queueConfirm(answer);
  else void sendChatText(answer, options);
}
