import { afterEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  getConversationMessagesPage: vi.fn(),
  fetchCaseDetail: vi.fn(),
}));
vi.mock("./chatApi", () => api);

import { resetAllStores } from "../../stores/registry";
import { STORAGE_KEY, STOPPED_TEXT, useChatStore } from "./chatStore";
import type { ChatMessageRecord, ChatStreamEvent, PreviewRecord } from "./types";

const chat = () => useChatStore.getState();
const user: ChatMessageRecord = { id: "user_1", role: "user", content: "soru" };

afterEach(() => {
  resetAllStores();
  sessionStorage.clear();
  api.getConversationMessagesPage.mockReset();
  api.fetchCaseDetail.mockReset();
});

function play(events: ChatStreamEvent[]) {
  chat().addMessage(user);
  chat().startStreaming();
  for (const event of events) chat().handleSSEEvent(event);
}

const lastMessage = () => chat().messages.at(-1);

describe("handleSSEEvent", () => {
  it.each<{ name: string; events: ChatStreamEvent[]; expected: Partial<ChatMessageRecord> | null }>([
    {
      name: "done keeps the streamed text untrimmed with citations, next step and report card",
      events: [
        { type: "token", text: " Yanıt " },
        { type: "token" },
        { type: "citation_check", items: [{ no: "1", status: "x" }] },
        { type: "citation_check", items: [{ no: "2", status: "dogrulanamadi" }] },
        { type: "done", messageId: "m9", nextStep: { kind: "dilekce" }, reportCard: { jobId: "j1" } },
      ],
      expected: {
        id: "m9",
        content: " Yanıt ",
        citationCheck: [{ no: "2", status: "dogrulanamadi" }],
        nextStep: { kind: "dilekce" },
        reportCard: { jobId: "j1" },
      },
    },
    {
      name: "error trims the partial text above the error and offers the last user text",
      events: [{ type: "token", text: "Kısmi \n" }, { type: "error", message: "Sunucu hatası" }],
      expected: { content: "Kısmi\n\nSunucu hatası", retryText: "soru" },
    },
    {
      name: "an error without a message reads Bir hata oluştu.",
      events: [{ type: "error" }],
      expected: { content: "Bir hata oluştu.", retryText: "soru" },
    },
    {
      name: "an error after a started research job says so and offers no retry",
      events: [
        { type: "tool_start", name: "create_research_job", call_id: "r1", args: { query: "kira" } },
        { type: "tool_result", name: "create_research_job", call_id: "r1", summary: "Araştırma BAŞLATILDI" },
        { type: "token", text: "Tamam" },
        { type: "error", message: "kopma" },
      ],
      expected: {
        content: "Tamam\n\nBağlantı koptu, ama araştırma başlatıldı — tamamlanınca arşivinizde görünecek.",
        toolCalls: [{ name: "create_research_job", args: { query: "kira" }, result_summary: "Araştırma BAŞLATILDI", preview: undefined }],
      },
    },
    {
      name: "done with no text and only hidden calls adds no message",
      events: [
        { type: "tool_start", name: "save_memory", call_id: "a" },
        { type: "tool_result", name: "save_memory", call_id: "a", hidden: true },
        { type: "done" },
      ],
      expected: null,
    },
    {
      name: "a result without call id completes the first running call of that name; an unknown call id is ignored",
      events: [
        { type: "tool_start", name: "case_lookup", call_id: "1", args: { query: "a" } },
        { type: "tool_start", name: "case_lookup", call_id: "2", args: { query: "b" } },
        { type: "tool_result", name: "case_lookup", call_id: "zzz", summary: "ignored" },
        { type: "tool_result", name: "case_lookup", summary: "ilk", preview: { type: "cases" } },
        { type: "done", messageId: "m" },
      ],
      expected: {
        toolCalls: [
          { name: "case_lookup", args: { query: "a" }, result_summary: "ilk", preview: { type: "cases", toolName: "case_lookup" } },
        ],
      },
    },
    {
      name: "suggest_module leaves no row and its result is ignored",
      events: [
        { type: "tool_start", name: "suggest_module", call_id: "s" },
        { type: "tool_result", name: "suggest_module", call_id: "s", summary: "x" },
        { type: "done" },
      ],
      expected: null,
    },
    {
      name: "unknown record types change nothing",
      events: [{ type: "ping" } as ChatStreamEvent, { type: "token", text: "a" }, { type: "done", messageId: "m" }],
      expected: { content: "a" },
    },
  ])("$name", ({ events, expected }) => {
    play(events);
    expect(chat().isStreaming).toBe(false);
    expect(chat().activeTools).toEqual([]);
    expect(chat().abortController).toBeNull();
    if (expected === null) expect(chat().messages).toEqual([user]);
    else expect(lastMessage()).toMatchObject({ role: "assistant", ...expected });
    if (expected && !("retryText" in expected)) expect(lastMessage()).not.toHaveProperty("retryText");
  });

  it("names the conversation once, stores it, and gives a parked confirmation the id", () => {
    chat().startStreaming();
    chat().queueConfirm("evet");
    chat().handleSSEEvent({ type: "conversation_id", id: "" });
    chat().handleSSEEvent({ type: "conversation_id", id: "c1" });
    chat().handleSSEEvent({ type: "conversation_id", id: "c2" });
    expect(chat().conversationId).toBe("c1");
    expect(sessionStorage.getItem(STORAGE_KEY)).toBe("c1");
    expect(chat().pendingConfirm).toEqual({ message: "evet", conversationId: "c1" });
    chat().handleSSEEvent({ type: "done" });
    expect(chat().readyConfirm).toBe("evet");
    expect(chat().pendingConfirm).toBeNull();
  });

  it.each([
    { name: "an error", end: () => chat().handleSSEEvent({ type: "error" }) },
    { name: "a stop", end: () => chat().stopStreaming() },
    { name: "a conversation change", end: () => chat().setConversationId("other") },
  ])("drops a parked confirmation on $name", ({ end }) => {
    chat().setConversationId("c1");
    chat().startStreaming();
    chat().queueConfirm("evet");
    end();
    chat().handleSSEEvent({ type: "done" });
    expect(chat().readyConfirm).toBeNull();
  });
});

describe("stop, retry and new conversation", () => {
  it("stop aborts, keeps finished tool calls and writes the stop text alone when nothing streamed", () => {
    chat().startStreaming();
    const controller = chat().abortController!;
    chat().handleSSEEvent({ type: "tool_start", name: "case_lookup", call_id: "1" });
    chat().handleSSEEvent({ type: "tool_result", call_id: "1", name: "case_lookup", summary: "3 karar" });
    chat().handleSSEEvent({ type: "tool_start", name: "read_case", call_id: "2" });
    chat().stopStreaming();
    chat().stopStreaming();
    expect(controller.signal.aborted).toBe(true);
    expect(chat().messages).toHaveLength(1);
    expect(lastMessage()).toMatchObject({ content: STOPPED_TEXT, toolCalls: [{ name: "case_lookup", result_summary: "3 karar" }] });
  });

  it("takeRetry returns null and changes nothing when the last message has no retry text", () => {
    chat().setMessages([user, { id: "m", role: "assistant", content: "ok" }]);
    expect(chat().takeRetry()).toBeNull();
    expect(chat().messages).toHaveLength(2);
  });

  it("newConversation aborts the answer and forgets the stored id", () => {
    chat().setConversationId("c1");
    chat().startStreaming();
    const controller = chat().abortController!;
    chat().newConversation();
    expect(controller.signal.aborted).toBe(true);
    expect(sessionStorage.getItem(STORAGE_KEY)).toBeNull();
    expect(chat()).toMatchObject({ conversationId: null, isStreaming: false, messages: [] });
  });

  it("setReportCard sets and removes a message's report card", () => {
    chat().setMessages([{ id: "m", role: "assistant", content: "a" }]);
    chat().setReportCard("m", "j1");
    expect(lastMessage()?.reportCard).toEqual({ jobId: "j1" });
    chat().setReportCard("m", null);
    expect(lastMessage()).not.toHaveProperty("reportCard");
  });
});

describe("loads that re-check the conversation", () => {
  it("prepends an older page without duplicates and drops a page for a conversation left meanwhile", async () => {
    chat().setConversationId("c1");
    chat().setMessages([{ id: "b", role: "user", content: "b" }, { id: "c", role: "assistant", content: "c" }], true);
    api.getConversationMessagesPage.mockResolvedValueOnce({
      messages: [{ id: "a", role: "user", content: "a" }, { id: "b", role: "user", content: "b" }],
      hasMore: false,
    });
    await chat().loadOlderMessages();
    expect(api.getConversationMessagesPage).toHaveBeenCalledWith("c1", { before: "b" });
    expect(chat().messages.map((m) => m.id)).toEqual(["a", "b", "c"]);
    expect(chat()).toMatchObject({ hasOlder: false, loadingOlder: false });

    chat().setMessages(chat().messages, true);
    let answer!: (page: unknown) => void;
    api.getConversationMessagesPage.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const loading = chat().loadOlderMessages();
    await vi.waitFor(() => expect(api.getConversationMessagesPage).toHaveBeenCalledTimes(2));
    chat().setConversationId("c2");
    answer({ messages: [{ id: "z", role: "user", content: "z" }], hasMore: true });
    await loading;
    expect(chat().messages.map((m) => m.id)).toEqual(["a", "b", "c"]);
    expect(chat().loadingOlder).toBe(false);
  });

  it("reopens the stored conversation, and forgets the key when it cannot be loaded", async () => {
    sessionStorage.setItem(STORAGE_KEY, "c7");
    api.getConversationMessagesPage.mockResolvedValueOnce({ messages: [user], hasMore: true, byo: { engine: "codex" } });
    await chat().loadPersistedConversation();
    expect(chat()).toMatchObject({ conversationId: "c7", messages: [user], hasOlder: true, byoEngine: "codex" });

    resetAllStores();
    sessionStorage.setItem(STORAGE_KEY, "old");
    let answer!: (page: unknown) => void;
    api.getConversationMessagesPage.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const reopening = chat().loadPersistedConversation();
    chat().setConversationId("opened-meanwhile");
    answer({ messages: [user], hasMore: false, byo: null });
    await reopening;
    expect(chat()).toMatchObject({ conversationId: "opened-meanwhile", messages: [] });

    resetAllStores();
    sessionStorage.setItem(STORAGE_KEY, "c8");
    api.getConversationMessagesPage.mockRejectedValueOnce(new Error("HTTP 404"));
    await chat().loadPersistedConversation();
    expect(sessionStorage.getItem(STORAGE_KEY)).toBeNull();
    expect(chat().conversationId).toBeNull();
  });
});

describe("preview stack", () => {
  const a: PreviewRecord = { type: "report", title: "a" };
  const b: PreviewRecord = { type: "report", title: "b" };

  it("pushes, pops back, and closes at the bottom keeping the last preview", () => {
    chat().openPreview(a);
    chat().pushPreview(b);
    expect(chat()).toMatchObject({ previewData: b, previewStack: [a] });
    chat().popPreview();
    expect(chat()).toMatchObject({ previewData: a, previewStack: [], previewOpen: true });
    chat().popPreview();
    expect(chat()).toMatchObject({ previewData: a, previewOpen: false });
  });

  it("hydrates a decision preview without text, and marks a failure only while it is shown", async () => {
    const bare: PreviewRecord = { type: "case_detail", point_id: 5, collection: "hukuk", trimmed: true };
    api.fetchCaseDetail.mockResolvedValueOnce({ type: "case_detail", point_id: 5, content: "tam metin" });
    chat().openPreview(bare);
    await vi.waitFor(() => expect(chat().previewData?.content).toBe("tam metin"));
    expect(chat().previewData).not.toHaveProperty("trimmed");

    const other: PreviewRecord = { type: "case_detail", point_id: 6, collection: "ceza" };
    let fail!: (e: Error) => void;
    api.fetchCaseDetail.mockReturnValueOnce(new Promise((_r, reject) => (fail = reject)));
    chat().openPreview(other);
    await vi.waitFor(() => expect(api.fetchCaseDetail).toHaveBeenCalledTimes(2));
    chat().openPreview(a);
    fail(new Error("ağ"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(chat().caseHydrationFailed).toBeNull();
  });

  it("openCaseById looks the decision up with the collection its message knows", async () => {
    chat().setMessages([
      {
        id: "m",
        role: "assistant",
        content: "",
        toolCalls: [{ name: "search_cases", args: {}, result_summary: "", preview: { type: "cases", cases: [{ point_id: 9, collection: "idare" }] } }],
      },
    ]);
    api.fetchCaseDetail.mockResolvedValueOnce({ type: "case_detail", point_id: 9, collection: "idare", content: "x" });
    expect(await chat().openCaseById(9, undefined, "vurgu")).toBe(true);
    expect(api.fetchCaseDetail.mock.calls[0].slice(0, 2)).toEqual([9, "idare"]);
    expect(chat().previewData).toMatchObject({ point_id: 9, highlight: "vurgu" });
    api.fetchCaseDetail.mockRejectedValueOnce(new Error("ağ"));
    expect(await chat().openCaseById(10)).toBe(false);
  });
});
