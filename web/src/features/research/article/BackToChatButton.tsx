// "Sohbete dön": back to the conversation a report was started from.
import { useEffect, useState } from "react";

import { cloud, hasCloud } from "../../../cloud";
import { getConversationMessagesPage } from "../../chat/chatApi";
import { useChatStore } from "../../chat/chatStore";
import { isJobId } from "../../jobs/jobStore";
import { useAppRouter } from "../../../services/router";

async function conversationOf(jobId?: string | null, searchId?: string | null): Promise<string> {
  if (!hasCloud()) return "";
  const uid = cloud().auth.currentUser()?.uid;
  const path = jobId ? (isJobId(jobId) ? `jobs/${jobId}` : null) : searchId && uid && isJobId(searchId) && isJobId(uid) ? `users/${uid}/searches/${searchId}` : null;
  if (!path) return "";
  try {
    const id = (await cloud().docs.get(path)).data?.conversationId;
    return typeof id === "string" ? id : "";
  } catch {
    return "";
  }
}

export function BackToChatButton({ jobId, searchId }: { jobId?: string | null; searchId?: string | null }) {
  const [conversation, setConversation] = useState("");
  const [busy, setBusy] = useState(false);
  const router = useAppRouter();
  useEffect(() => {
    let live = true;
    setConversation("");
    void conversationOf(jobId, searchId).then((id) => live && setConversation(id));
    return () => {
      live = false;
    };
  }, [jobId, searchId]);
  if (!conversation) return null;
  const back = async () => {
    setBusy(true);
    const chat = useChatStore.getState();
    if (chat.conversationId !== conversation) {
      try {
        const page = await getConversationMessagesPage(conversation);
        chat.setConversationId(conversation);
        chat.setMessages(page.messages, page.hasMore);
        chat.setByoEngine(page.byo?.engine ?? null);
      } catch {
        chat.setConversationId(conversation);
      }
    }
    useChatStore.getState().setView("chat");
    setBusy(false);
    // The desktop edition's chat home serves every account type.
    router.push("/dashboard");
  };
  return (
    <button type="button" disabled={busy} title="Raporun başlatıldığı sohbete dön" className="rounded-lg border border-(--color-border) px-2 py-1 text-xs disabled:opacity-50" onClick={() => void back()}>
      Sohbete dön
    </button>
  );
}
