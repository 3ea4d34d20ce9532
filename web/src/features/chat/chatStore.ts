// The one store of the chat: the open conversation and its messages, the
// answer being streamed with its tool activity, confirmations typed during
// an answer, and the preview pane's stack. Every producer of an answer feeds
// it ChatStreamEvent records through handleSSEEvent.
//
// Every asynchronous load re-checks the open conversation (or the shown
// preview) after each wait and drops a result that arrives too late.
import { create } from "zustand";

import { registerReset } from "../../stores/registry";
import { decisionLabel } from "./messageText";
import { findLocalConversation, isLocalConversationId, loadLocalMessages } from "./localEngines";
import type {
  ChatMessageRecord,
  ChatStreamEvent,
  CitationCheckItem,
  PreviewRecord,
  ToolActivity,
  ToolCallRecord,
} from "./types";

export const STORAGE_KEY = "chat_conversationId";
export const STOPPED_TEXT = "_Yanıt durduruldu._";
const RESEARCH_STARTED_TEXT = "Bağlantı koptu, ama araştırma başlatıldı — tamamlanınca arşivinizde görünecek.";

type ChatApi = typeof import("./chatApi");
let apiModule: Promise<ChatApi> | null = null;
// Loaded on first use so the chat's network code stays out of the first paint.
function chatApi(): Promise<ChatApi> {
  apiModule ??= import("./chatApi");
  return apiModule;
}

function storage(): Storage | null {
  try {
    return typeof sessionStorage === "undefined" ? null : sessionStorage;
  } catch {
    return null;
  }
}

function storeId(id: string | null): void {
  try {
    if (id) storage()?.setItem(STORAGE_KEY, id);
    else storage()?.removeItem(STORAGE_KEY);
  } catch {
    // Unavailable or full storage only costs the reopen after a reload.
  }
}

function readStoredId(): string | null {
  try {
    return storage()?.getItem(STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

interface PendingConfirm {
  message: string;
  conversationId: string | null;
}

export interface ChatState {
  conversationId: string | null;
  byoEngine: string | null;
  messages: ChatMessageRecord[];
  hasOlder: boolean;
  loadingOlder: boolean;
  isStreaming: boolean;
  streamingText: string;
  activeTools: ToolActivity[];
  pendingCitations: CitationCheckItem[];
  abortController: AbortController | null;
  pendingConfirm: PendingConfirm | null;
  readyConfirm: string | null;
  previewOpen: boolean;
  previewData: PreviewRecord | null;
  previewStack: PreviewRecord[];
  caseHydrationFailed: PreviewRecord | null;
  hotSource: string | null;
  view: string;

  setConversationId(id: string | null): void;
  setByoEngine(engine: string | null): void;
  setMessages(list: ChatMessageRecord[], hasOlder?: boolean): void;
  addMessage(message: ChatMessageRecord): void;
  setReportCard(messageId: string, jobId: string | null): void;
  startStreaming(): void;
  handleSSEEvent(event: ChatStreamEvent): void;
  stopStreaming(): void;
  takeRetry(): string | null;
  queueConfirm(message: string): void;
  takeReadyConfirm(): string | null;
  loadOlderMessages(): Promise<void>;
  loadPersistedConversation(): Promise<void>;
  newConversation(): void;
  openCaseById(pointId: number | string, collection?: string | null, highlight?: string): Promise<boolean>;
  openPreview(preview: PreviewRecord): void;
  pushPreview(preview: PreviewRecord): void;
  popPreview(): void;
  closePreview(): void;
  retryCaseHydration(): void;
  setHotSource(key: string | null): void;
  setView(view: string): void;
}

const initialData = {
  conversationId: null,
  byoEngine: null,
  messages: [],
  hasOlder: false,
  loadingOlder: false,
  isStreaming: false,
  streamingText: "",
  activeTools: [],
  pendingCitations: [],
  abortController: null,
  pendingConfirm: null,
  readyConfirm: null,
  previewOpen: false,
  previewData: null,
  previewStack: [],
  caseHydrationFailed: null,
  hotSource: null,
  view: "chat",
} satisfies Partial<ChatState>;

// The finished tool calls of an answer, as kept in its message.
function finishedCalls(tools: ToolActivity[]): ToolCallRecord[] {
  return tools
    .filter((tool) => tool.status === "done")
    .map((tool) => ({ name: tool.name, args: tool.args, result_summary: tool.summary ?? "", preview: tool.preview }));
}

function joinParts(...parts: string[]): string {
  return parts.filter((part) => part !== "").join("\n\n");
}

const answerEnded = {
  isStreaming: false,
  streamingText: "",
  activeTools: [] as ToolActivity[],
  abortController: null,
  pendingConfirm: null,
};

export const useChatStore = create<ChatState>()((set, get) => {
  const hydrate = async (preview: PreviewRecord | null) => {
    if (!preview || preview.type !== "case_detail" || preview.point_id === undefined || preview.content) return;
    if (get().caseHydrationFailed === preview) set({ caseHydrationFailed: null });
    try {
      const api = await chatApi();
      const result = await api.fetchCaseDetail(preview.point_id, preview.collection, preview);
      if (get().previewData !== preview) return;
      if (result?.content) {
        const merged: PreviewRecord = { ...preview, ...result };
        delete merged.trimmed;
        set({ previewData: merged });
      } else {
        set({ caseHydrationFailed: preview });
      }
    } catch {
      if (get().previewData === preview) set({ caseHydrationFailed: preview });
    }
  };

  return {
    ...initialData,

    setConversationId(id) {
      storeId(id);
      if (id === get().conversationId) return;
      set({ conversationId: id, pendingConfirm: null, readyConfirm: null, hasOlder: false, byoEngine: null });
    },
    setByoEngine: (engine) => set({ byoEngine: engine }),
    setMessages: (list, hasOlder) => set(hasOlder === undefined ? { messages: list } : { messages: list, hasOlder }),
    addMessage: (message) => set((s) => ({ messages: [...s.messages, message] })),
    setReportCard(messageId, jobId) {
      set((s) => ({
        messages: s.messages.map((m) => {
          if (m.id !== messageId) return m;
          const { reportCard: _old, ...rest } = m;
          return jobId === null ? rest : { ...rest, reportCard: { jobId } };
        }),
      }));
    },
    startStreaming: () =>
      set({ isStreaming: true, streamingText: "", activeTools: [], pendingCitations: [], abortController: new AbortController() }),

    handleSSEEvent(event) {
      const s = get();
      switch (event?.type) {
        case "conversation_id":
          if (!event.id || s.conversationId) return;
          storeId(event.id);
          set({
            conversationId: event.id,
            pendingConfirm:
              s.pendingConfirm && s.pendingConfirm.conversationId === null
                ? { ...s.pendingConfirm, conversationId: event.id }
                : s.pendingConfirm,
          });
          return;
        case "token":
          if (event.text) set({ streamingText: s.streamingText + event.text });
          return;
        case "tool_start":
          if (event.name === "suggest_module") return;
          set({
            activeTools: [
              ...s.activeTools,
              { name: event.name ?? "", callId: event.call_id, args: event.args ?? {}, status: "running" },
            ],
          });
          return;
        case "tool_result": {
          const index = s.activeTools.findIndex(
            (tool) => tool.status === "running" && (event.call_id ? tool.callId === event.call_id : tool.name === event.name),
          );
          if (index < 0) return;
          const tools = [...s.activeTools];
          if (event.hidden === true) {
            tools.splice(index, 1);
          } else {
            tools[index] = {
              ...tools[index],
              status: "done",
              summary: event.summary,
              preview: event.preview ? { ...event.preview, toolName: event.name } : undefined,
            };
          }
          set({ activeTools: tools });
          return;
        }
        case "citation_check":
          set({ pendingCitations: Array.isArray(event.items) ? event.items : [] });
          return;
        case "error": {
          const calls = finishedCalls(s.activeTools);
          const researchStarted = calls.some(
            (call) => call.name === "create_research_job" && call.result_summary.toLocaleLowerCase("tr-TR").includes("başlatıldı"),
          );
          let retryText: string | undefined;
          let textOut: string;
          if (researchStarted) {
            textOut = RESEARCH_STARTED_TEXT;
          } else {
            textOut = event.message || "Bir hata oluştu.";
            retryText = [...s.messages].reverse().find((m) => m.role === "user")?.content;
          }
          const message: ChatMessageRecord = {
            id: `msg_${Date.now()}`,
            role: "assistant",
            content: joinParts(s.streamingText.trim(), textOut),
          };
          if (calls.length > 0) message.toolCalls = calls;
          if (retryText !== undefined) message.retryText = retryText;
          set({ messages: [...s.messages, message], ...answerEnded });
          return;
        }
        case "done": {
          const readyConfirm =
            s.pendingConfirm && s.pendingConfirm.conversationId === s.conversationId ? s.pendingConfirm.message : null;
          const calls = finishedCalls(s.activeTools);
          let messages = s.messages;
          if (s.streamingText !== "" || calls.length > 0) {
            const message: ChatMessageRecord = {
              id: event.messageId || `msg_${Date.now()}`,
              role: "assistant",
              content: s.streamingText,
            };
            if (calls.length > 0) message.toolCalls = calls;
            if (s.pendingCitations.length > 0) message.citationCheck = s.pendingCitations;
            if (event.nextStep !== undefined) message.nextStep = event.nextStep;
            if (event.reportCard !== undefined) message.reportCard = event.reportCard;
            messages = [...messages, message];
          }
          set({ messages, readyConfirm, ...answerEnded });
          return;
        }
        default:
          return;
      }
    },

    stopStreaming() {
      const s = get();
      if (!s.isStreaming) return;
      s.abortController?.abort();
      const calls = finishedCalls(s.activeTools);
      const message: ChatMessageRecord = {
        id: `msg_${Date.now()}`,
        role: "assistant",
        content: joinParts(s.streamingText.trim(), STOPPED_TEXT),
      };
      if (calls.length > 0) message.toolCalls = calls;
      set({ messages: [...get().messages, message], ...answerEnded });
    },

    takeRetry() {
      const { messages } = get();
      const last = messages[messages.length - 1];
      if (!last?.retryText) return null;
      set({ messages: messages.slice(0, -1) });
      return last.retryText;
    },
    queueConfirm: (message) => set({ pendingConfirm: { message, conversationId: get().conversationId } }),
    takeReadyConfirm() {
      const ready = get().readyConfirm;
      set({ readyConfirm: null });
      return ready;
    },

    async loadOlderMessages() {
      const s = get();
      if (!s.conversationId || s.messages.length === 0 || s.loadingOlder || !s.hasOlder) return;
      const id = s.conversationId;
      set({ loadingOlder: true });
      try {
        const api = await chatApi();
        if (get().conversationId !== id) return;
        const page = await api.getConversationMessagesPage(id, { before: get().messages[0]?.id ?? s.messages[0].id });
        if (get().conversationId !== id) return;
        const present = new Set(get().messages.map((m) => m.id));
        const older = page.messages.filter((m) => !present.has(m.id));
        set({ messages: [...older, ...get().messages], hasOlder: page.hasMore });
      } catch {
        // An older page that fails to load leaves the list as it is.
      } finally {
        set({ loadingOlder: false });
      }
    },

    async loadPersistedConversation() {
      const s = get();
      if (s.messages.length > 0 || s.isStreaming) return;
      const id = readStoredId();
      if (!id) return;
      // A local conversation is read from this machine's store; the service
      // has never heard of its id.
      if (isLocalConversationId(id)) {
        const record = findLocalConversation(id);
        if (!record) {
          storeId(null);
          return;
        }
        set({ conversationId: id, messages: loadLocalMessages(id), hasOlder: false, byoEngine: null });
        return;
      }
      try {
        const api = await chatApi();
        const page = await api.getConversationMessagesPage(id);
        const now = get();
        // Another conversation opened meanwhile (its page may still be on
        // the way) wins over the one remembered from before the reload.
        if (now.messages.length > 0 || now.isStreaming) return;
        if (now.conversationId !== null && now.conversationId !== id) return;
        set({ conversationId: id, messages: page.messages, hasOlder: page.hasMore, byoEngine: page.byo?.engine ?? null });
      } catch {
        storeId(null);
      }
    },

    newConversation() {
      get().abortController?.abort();
      storeId(null);
      set({
        conversationId: null,
        messages: [],
        hasOlder: false,
        byoEngine: null,
        isStreaming: false,
        streamingText: "",
        activeTools: [],
        abortController: null,
        view: "chat",
        previewOpen: false,
        previewData: null,
        pendingConfirm: null,
        readyConfirm: null,
      });
    },

    async openCaseById(pointId, collection, highlight) {
      const known = new Map<string, PreviewRecord>();
      for (const message of get().messages) {
        for (const call of message.toolCalls ?? []) {
          const preview = call.preview;
          if (!preview) continue;
          if (preview.point_id !== undefined && preview.collection) known.set(String(preview.point_id), preview);
          for (const entry of Array.isArray(preview.cases) ? preview.cases : []) {
            if (entry?.point_id !== undefined && entry.collection) known.set(String(entry.point_id), entry as PreviewRecord);
          }
        }
      }
      const entry = known.get(String(pointId)) ?? null;
      const conversation = get().conversationId;
      try {
        const api = await chatApi();
        const found = await api.fetchCaseDetail(pointId, collection || entry?.collection, entry);
        // The service no longer has a decision this conversation's tools
        // found: show the text the tool result holds, else the pane's failure
        // text for it. A decision nobody here found stays unopened.
        if (!found && !entry) return false;
        const result: PreviewRecord = found ?? { ...entry, type: "case_detail", point_id: entry!.point_id ?? (pointId as number) };
        if (!found) result.title = decisionLabel(result);
        // A decision asked for from a conversation the user has left is not
        // pushed over the new one; the request still counts as answered.
        if (get().conversationId !== conversation) return true;
        const shown = highlight ? { ...result, highlight } : result;
        if (shown.content) get().pushPreview(shown);
        else {
          // Asked for just now: "Tekrar dene" asks again, nothing before.
          const { previewData, previewStack } = get();
          set({ previewOpen: true, previewData: shown, previewStack: previewData ? [...previewStack, previewData] : previewStack, caseHydrationFailed: shown });
        }
        return true;
      } catch {
        return false;
      }
    },

    openPreview(preview) {
      set({ previewOpen: true, previewData: preview, previewStack: [] });
      void hydrate(preview);
    },
    pushPreview(preview) {
      const { previewData, previewStack } = get();
      set({ previewOpen: true, previewData: preview, previewStack: previewData ? [...previewStack, previewData] : previewStack });
      void hydrate(preview);
    },
    popPreview() {
      const { previewStack } = get();
      if (previewStack.length === 0) {
        set({ previewOpen: false });
        return;
      }
      const top = previewStack[previewStack.length - 1];
      set({ previewData: top, previewStack: previewStack.slice(0, -1) });
      void hydrate(top);
    },
    closePreview: () => set({ previewOpen: false, previewStack: [] }),
    retryCaseHydration: () => void hydrate(get().previewData),
    setHotSource: (key) => set({ hotSource: key }),
    setView: (view) => set({ view }),
  };
});

registerReset(() => {
  useChatStore.getState().abortController?.abort();
  storeId(null);
  useChatStore.setState({ ...initialData });
});
