import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";

import type { StreamEventHandler } from "./types";

// The chat API is faked at its boundary; the real socket path has its own
// tests. Each send hands its event callback to the test.
const api = vi.hoisted(() => ({
  sends: [] as Array<{ message: string; onEvent: StreamEventHandler; signal?: AbortSignal; finish: (id?: string) => void }>,
  getConversationMessagesPage: vi.fn(),
}));
vi.mock("./chatApi", () => ({
  getConversationMessagesPage: api.getConversationMessagesPage,
  fetchCaseDetail: vi.fn(async () => null),
  bagliDosyaKaldir: vi.fn(async () => {}),
  raporBaglantisiniKaldir: vi.fn(async () => {}),
  raporuBagla: vi.fn(),
  sendChatMessage: (message: string, _id: string | null, onEvent: StreamEventHandler, signal?: AbortSignal) =>
    new Promise<{ conversationId: string }>((resolve, reject) => {
      signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      api.sends.push({ message, onEvent, signal, finish: (id = "") => resolve({ conversationId: id }) });
    }),
}));

import { resetAllStores } from "../../stores/registry";
import { ChatComposer } from "./ChatComposer";
import { useChatStore } from "./chatStore";
import { ChatView } from "./ChatView";
import { openConversation } from "./conversations";

beforeAll(() => {
  Element.prototype.scrollTo = function () {};
});

afterEach(() => {
  cleanup();
  resetAllStores();
  api.sends.length = 0;
  api.getConversationMessagesPage.mockReset();
});

const box = () => screen.getByRole("textbox") as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
const enter = (shiftKey = false) => fireEvent.keyDown(box(), { key: "Enter", shiftKey });

describe("ChatComposer", () => {
  it.each([
    { text: "  soru  ", shift: false, sent: ["soru"], left: "" },
    { text: "   \n ", shift: false, sent: [], left: "   \n " },
    { text: "satır", shift: true, sent: [], left: "satır" },
  ])("Enter (shift $shift) with $text", ({ text, shift, sent, left }) => {
    const onSend = vi.fn();
    render(<ChatComposer onSend={onSend} />);
    type(text);
    enter(shift);
    expect(onSend.mock.calls.map((c) => c[0])).toEqual(sent);
    expect(box().value).toBe(left);
  });

  it("sends nothing while disabled and offers stop while streaming", () => {
    const onSend = vi.fn();
    const onStop = vi.fn();
    render(<ChatComposer onSend={onSend} disabled streaming onStop={onStop} />);
    expect(box().disabled).toBe(true);
    enter();
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText("Yanıtı durdur"));
    expect(onStop).toHaveBeenCalledOnce();
  });

  it("takes quoted text from zelt:insert, after the box's text", () => {
    render(<ChatComposer onSend={() => {}} />);
    act(() => void window.dispatchEvent(new CustomEvent("zelt:insert", { detail: "“alıntı” (Karar, s. 2)\n\n" })));
    expect(box().value).toBe("“alıntı” (Karar, s. 2)\n\n");
    type("Soru ");
    act(() => void window.dispatchEvent(new CustomEvent("zelt:insert", { detail: "ikinci" })));
    expect(box().value).toBe("Soru\n\nikinci");
    expect(document.activeElement).toBe(box());
  });
});

describe("ChatView", () => {
  it("starts empty with the greeting and no continue tiles, then streams an answer token by token", async () => {
    render(<ChatView zelt />);
    expect(screen.getByText("Bugün neyi araştıralım?")).toBeTruthy();
    expect(screen.queryByText("Kaldığın yerden")).toBeNull();

    type("Kira artışı?");
    enter();
    expect(screen.getByText("Kira artışı?")).toBeTruthy();
    expect(screen.getByText("Düşünüyor...")).toBeTruthy();
    await vi.waitFor(() => expect(api.sends).toHaveLength(1));
    const [send] = api.sends;
    act(() => send.onEvent({ type: "token", text: "İlk " }));
    expect(await screen.findByText("İlk")).toBeTruthy();
    act(() => send.onEvent({ type: "token", text: "parça" }));
    expect(await screen.findByText("İlk parça")).toBeTruthy();
    expect(box().disabled).toBe(true);

    fireEvent.click(screen.getByLabelText("Yanıtı durdur"));
    expect(send.signal?.aborted).toBe(true);
    expect(screen.getByText("Yanıt durduruldu.")).toBeTruthy();
    expect(box().disabled).toBe(false);
  });

  it("renders the tokens of one frame once, inside that frame", async () => {
    render(<ChatView zelt />);
    type("Kira artışı?");
    enter();
    await vi.waitFor(() => expect(api.sends).toHaveLength(1));
    const frames: FrameRequestCallback[] = [];
    const raf = vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => frames.push(cb));
    try {
      const [send] = api.sends;
      act(() => ["Bir ", "iki ", "üç"].forEach((text) => send.onEvent({ type: "token", text })));
      expect(screen.queryByText("Bir iki üç")).toBeNull();
      // One frame for the text and one for the scroll, however many tokens;
      // when the frame runs, the text is in the DOM before any later task.
      const due = frames.splice(0);
      expect(due).toHaveLength(2);
      for (const cb of due) cb(performance.now());
      expect(screen.getByText("Bir iki üç")).toBeTruthy();
    } finally {
      raf.mockRestore();
    }
  });

  it("sends a confirmation clicked during the answer once, after done", async () => {
    render(<ChatView zelt />);
    type("araştır");
    enter();
    await vi.waitFor(() => expect(api.sends).toHaveLength(1));
    const [first] = api.sends;
    act(() => {
      first.onEvent({ type: "tool_start", name: "create_research_job", call_id: "r" });
      first.onEvent({ type: "tool_result", name: "create_research_job", call_id: "r", preview: { type: "research_confirmation" } });
    });
    fireEvent.click(screen.getByText("Başlat"));
    expect(screen.queryByText("Başlat")).toBeNull();
    expect(api.sends).toHaveLength(1);
    await act(async () => {
      first.onEvent({ type: "done", messageId: "m1" });
      first.finish();
    });
    await vi.waitFor(() => expect(api.sends).toHaveLength(2));
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(api.sends.map((s) => s.message)).toEqual(["araştır", "evet"]);
  });

  it("loading older messages keeps the first visible message in place", async () => {
    useChatStore.getState().setConversationId("c1");
    useChatStore.getState().setMessages([{ id: "m5", role: "user", content: "beşinci" }], true);
    const { container } = render(<ChatView zelt />);
    const scroller = container.querySelector(".zelt-chat-scroll") as HTMLDivElement;
    scroller.style.overflowY = "auto";
    let height = 1000;
    Object.defineProperty(scroller, "scrollHeight", { get: () => height });
    scroller.scrollTop = 40;
    api.getConversationMessagesPage.mockImplementation(async () => {
      height = 1600;
      return { messages: [{ id: "m4", role: "user", content: "dördüncü" }], hasMore: false };
    });
    await act(async () => void fireEvent.click(screen.getByText("Daha eski mesajları yükle")));
    expect(api.getConversationMessagesPage).toHaveBeenCalledWith("c1", { before: "m5" });
    expect(screen.getByText("dördüncü")).toBeTruthy();
    expect(scroller.scrollTop).toBe(640);
    expect(screen.queryByText("Daha eski mesajları yükle")).toBeNull();
  });
});

describe("openConversation", () => {
  it("drops a page that arrives after another conversation was opened, and reports a missing one", async () => {
    const pages: Record<string, (page: unknown) => void> = {};
    api.getConversationMessagesPage.mockImplementation(
      (id: string) => new Promise((resolve) => (pages[id] = resolve)),
    );
    const first = openConversation("a");
    const second = openConversation("b");
    pages.a({ messages: [{ id: "x", role: "user", content: "a" }], hasMore: false });
    pages.b({ messages: [{ id: "y", role: "user", content: "b" }], hasMore: true });
    await Promise.all([first, second]);
    expect(useChatStore.getState()).toMatchObject({ conversationId: "b", hasOlder: true });
    expect(useChatStore.getState().messages.map((m) => m.id)).toEqual(["y"]);

    api.getConversationMessagesPage.mockRejectedValueOnce(new Error("HTTP 404"));
    const onMissing = vi.fn();
    await openConversation("gone", onMissing);
    expect(onMissing).toHaveBeenCalledOnce();
  });

  it("leaves a conversation whose messages fail to load open and empty, and a second click asks again", async () => {
    api.getConversationMessagesPage.mockResolvedValueOnce({ messages: [{ id: "old", role: "assistant", content: "eski yanıt" }], hasMore: false });
    await openConversation("a");
    useChatStore.getState().openPreview({ type: "report", title: "Rapor", content: "x" });
    vi.spyOn(console, "error").mockImplementation(() => {});
    api.getConversationMessagesPage.mockRejectedValueOnce(new Error("HTTP 500"));
    await openConversation("b");
    expect(useChatStore.getState()).toMatchObject({ conversationId: "b", messages: [], previewOpen: false, hasOlder: false });

    api.getConversationMessagesPage.mockResolvedValueOnce({ messages: [{ id: "new", role: "user", content: "yeni" }], hasMore: false });
    await openConversation("b");
    expect(api.getConversationMessagesPage).toHaveBeenCalledTimes(3);
    expect(useChatStore.getState().messages.map((m) => m.id)).toEqual(["new"]);
    // Open with its messages: a further click asks for nothing.
    await openConversation("b");
    expect(api.getConversationMessagesPage).toHaveBeenCalledTimes(3);
  });
});
