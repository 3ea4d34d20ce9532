// The report assistant's state: one bound report, its messages, and the
// answer being streamed (text, running tools, citation checks).
import { create } from "zustand";

import { registerReset } from "../../../stores/registry";
import type { ChatMessageRecord, ChatStreamEvent, CitationCheckItem, PreviewRecord, ToolActivity, ToolCallRecord } from "../../chat/types";
import { getReportChatMessages, resetReportChat, sendReportChatMessage } from "./reportChat";

export interface ReportChatState {
  reportType: string | null;
  reportId: string | null;
  panelOpen: boolean;
  messages: ChatMessageRecord[];
  isStreaming: boolean;
  streamingText: string;
  activeTools: ToolActivity[];
  pendingCitations: CitationCheckItem[] | null;
  abortController: AbortController | null;
  previewOpen: boolean;
  previewData: PreviewRecord | null;
  loaded: boolean;
  loading: boolean;
  bind: (type: string, id: string) => void;
  unbind: () => void;
  setPanelOpen: (open: boolean) => void;
  setMessages: (m: ChatMessageRecord[]) => void;
  addMessage: (m: ChatMessageRecord) => void;
  startStreaming: () => void;
  stopStreaming: () => void;
  takeRetry: () => string | null;
  handleSSEEvent: (event: ChatStreamEvent) => void;
  openPreview: (data: PreviewRecord) => void;
  closePreview: () => void;
  loadMessages: () => Promise<void>;
  resetSession: () => Promise<void>;
}

const empty = {
  panelOpen: false,
  messages: [] as ChatMessageRecord[],
  isStreaming: false,
  streamingText: "",
  activeTools: [] as ToolActivity[],
  pendingCitations: null,
  abortController: null,
  previewOpen: false,
  previewData: null,
  loaded: false,
  loading: false,
};

const finished = (tools: ToolActivity[]): ToolCallRecord[] =>
  tools.filter((t) => t.status === "done").map((t) => ({ name: t.name, args: t.args, result_summary: t.summary ?? "", ...(t.preview ? { preview: t.preview } : {}) }));

const joined = (...parts: string[]) => parts.filter((p) => p).join("\n\n");

export const ARCHIVE_TEXT = "Bağlantı koptu, ama araştırma başlatıldı — tamamlanınca arşivinizde görünecek.";

export const useReportChatStore = create<ReportChatState>()((set, get) => ({
  reportType: null,
  reportId: null,
  ...empty,
  bind: (type, id) => {
    const s = get();
    if (s.reportType === type && s.reportId === id) return;
    s.abortController?.abort();
    set({ ...empty, reportType: type, reportId: id });
  },
  unbind: () => {
    get().abortController?.abort();
    set({ ...empty, reportType: null, reportId: null });
  },
  setPanelOpen: (panelOpen) => set({ panelOpen }),
  setMessages: (messages) => set({ messages }),
  addMessage: (m) => set({ messages: [...get().messages, m] }),
  startStreaming: () => set({ isStreaming: true, streamingText: "", activeTools: [], pendingCitations: null, abortController: new AbortController() }),
  stopStreaming: () => {
    const s = get();
    if (!s.isStreaming) return;
    s.abortController?.abort();
    const content = joined(s.streamingText.trim(), "_Yanıt durduruldu._");
    set({
      messages: [...s.messages, { id: `msg_${Date.now()}`, role: "assistant", content, toolCalls: finished(s.activeTools) }],
      isStreaming: false,
      streamingText: "",
      activeTools: [],
      abortController: null,
    });
  },
  takeRetry: () => {
    const msgs = get().messages;
    const last = msgs[msgs.length - 1];
    if (!last?.retryText) return null;
    set({ messages: msgs.slice(0, -1) });
    return last.retryText;
  },
  handleSSEEvent: (e) => {
    const s = get();
    switch (e.type) {
      case "token":
        set({ streamingText: s.streamingText + (e.text ?? "") });
        return;
      case "citation_check":
        set({ pendingCitations: Array.isArray(e.items) ? e.items : null });
        return;
      case "tool_start":
        set({ activeTools: [...s.activeTools, { name: e.name ?? "", callId: e.call_id, args: e.args ?? {}, status: "running" }] });
        return;
      case "tool_result": {
        const i = s.activeTools.findIndex((t) => t.status === "running" && (e.call_id ? t.callId === e.call_id : t.name === e.name));
        if (i < 0) return;
        const tools = [...s.activeTools];
        if (e.hidden) tools.splice(i, 1);
        else tools[i] = { ...tools[i], status: "done", summary: e.summary, preview: e.preview ? { ...e.preview, toolName: e.name } : undefined };
        set({ activeTools: tools });
        return;
      }
      case "error": {
        const calls = finished(s.activeTools);
        const started = calls.some((c) => c.name === "create_research_job" && c.result_summary.toLocaleLowerCase("tr-TR").includes("başlatıldı"));
        const lastUser = [...s.messages].reverse().find((m) => m.role === "user");
        const text = started ? ARCHIVE_TEXT : e.message || "Bir hata oluştu.";
        const message: ChatMessageRecord = { id: `msg_${Date.now()}`, role: "assistant", content: joined(s.streamingText, text), toolCalls: calls };
        if (!started && lastUser) message.retryText = lastUser.content;
        set({ messages: [...s.messages, message], isStreaming: false, streamingText: "", activeTools: [], abortController: null, pendingCitations: null });
        return;
      }
      case "done": {
        const calls = finished(s.activeTools);
        const messages =
          s.streamingText || calls.length > 0
            ? [...s.messages, { id: `msg_${Date.now()}`, role: "assistant" as const, content: s.streamingText, toolCalls: calls, ...(s.pendingCitations?.length ? { citationCheck: s.pendingCitations } : {}) }]
            : s.messages;
        set({ messages, isStreaming: false, streamingText: "", activeTools: [], abortController: null, pendingCitations: null });
        return;
      }
    }
  },
  openPreview: (previewData) => set({ previewOpen: true, previewData }),
  closePreview: () => set({ previewOpen: false, previewData: null }),
  loadMessages: async () => {
    const { reportType, reportId, loading, loaded } = get();
    if (!reportType || !reportId || loading || loaded) return;
    set({ loading: true });
    let messages: ChatMessageRecord[] = [];
    try {
      messages = await getReportChatMessages(reportType, reportId);
    } catch {
      // Counts as loaded with no messages.
    }
    const s = get();
    if (s.reportType !== reportType || s.reportId !== reportId) return;
    set({ messages: s.messages.length > 0 ? s.messages : messages, loaded: true, loading: false });
  },
  resetSession: async () => {
    const { reportType, reportId } = get();
    if (reportType && reportId) await resetReportChat(reportType, reportId).catch(() => {});
    get().abortController?.abort();
    set({ messages: [], isStreaming: false, streamingText: "", activeTools: [], abortController: null, previewOpen: false, previewData: null });
  },
}));

registerReset(() => useReportChatStore.getState().unbind());

// Sending from the panel: the user's message (unless resending), then the
// streamed answer. An abort is silent; any other failure becomes an error
// record.
export async function sendFromPanel(text: string, resend = false, send = sendReportChatMessage): Promise<void> {
  const s = useReportChatStore.getState();
  if (!s.reportType || !s.reportId || s.isStreaming) return;
  if (!resend) s.addMessage({ id: `user_${Date.now()}`, role: "user", content: text });
  s.startStreaming();
  const { abortController, handleSSEEvent, reportType, reportId } = useReportChatStore.getState();
  const signal = abortController!.signal;
  try {
    await send(reportType!, reportId!, text, (e) => !signal.aborted && handleSSEEvent(e), false, signal);
  } catch (e) {
    if (signal.aborted || (e instanceof DOMException && e.name === "AbortError")) return;
    useReportChatStore.getState().handleSSEEvent({ type: "error", message: (e instanceof Error && e.message) || "Bağlantı hatası" });
  }
}
