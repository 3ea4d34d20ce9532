// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";

vi.mock("../../api/client", () => ({
  authHeaders: async () => ({ Authorization: "Bearer test-token" }),
  apiErrorText: (body: { detail?: string }, fallback: string) => body?.detail || fallback,
}));

import {
  chatHttpError,
  deleteConversation,
  fetchCaseDetail,
  forgetParagraphedTexts,
  getConversationMessagesPage,
  isParagraphedText,
  raporuBagla,
  rememberParagraphedText,
  sendChatMessage,
} from "./chatApi";
import { sendEvent, startStream, startTestServer, waitFor, type TestServer } from "./testServer";
import type { ChatStreamEvent } from "./types";

let server: TestServer;
beforeAll(async () => {
  server = await startTestServer();
});
afterAll(() => server.close());
afterEach(() => {
  server.seen.length = 0;
  forgetParagraphedTexts();
});

describe("sendChatMessage over a real socket", () => {
  it("delivers each token as it is sent, while the stream is still open", async () => {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    server.handle(async (_req, res) => {
      startStream(res, { "X-Conversation-Id": "conv-7" });
      sendEvent(res, { type: "token", text: "Mer" });
      sendEvent(res, { type: "token", text: "haba" });
      await released;
      sendEvent(res, { type: "done", messageId: "m1" });
      res.end();
    });
    const events: ChatStreamEvent[] = [];
    const sending = sendChatMessage("soru", null, (e) => events.push(e), undefined, "zelt", "doc-1");
    await waitFor(() => events.length === 2, "both tokens before the stream ends");
    expect(events.map((e) => e.text)).toEqual(["Mer", "haba"]);
    release();
    expect(await sending).toEqual({ conversationId: "conv-7" });
    expect(events.map((e) => e.type)).toEqual(["token", "token", "done"]);

    const [request] = server.seen;
    expect(request.method).toBe("POST");
    expect(request.url).toBe("/chat/message");
    expect(request.headers.authorization).toBe("Bearer test-token");
    expect(request.headers["content-type"]).toBe("application/json");
    expect(JSON.parse(request.body)).toEqual({ conversationId: null, message: "soru", ui: "zelt", attachedDocId: "doc-1" });
  });

  it("ends a stream that closes without done or error with the broken-connection error", async () => {
    server.handle((_req, res) => {
      startStream(res);
      sendEvent(res, { type: "conversation_id", id: "c9" });
      res.end('data: {"type":"done"}'); // no final line feed: not a complete line
    });
    const events: ChatStreamEvent[] = [];
    const result = await sendChatMessage("x", "given", (e) => events.push(e), undefined);
    expect(events).toEqual([
      { type: "conversation_id", id: "c9" },
      { type: "error", message: "Bağlantı yarıda kesildi." },
    ]);
    expect(result).toEqual({ conversationId: "given" });
  });

  it.each([
    { status: 429, body: {}, text: "Kısa sürede çok fazla mesaj gönderildi. Birkaç saniye bekleyip tekrar deneyin." },
    { status: 401, body: {}, text: "Oturumunuz sona ermiş olabilir. Sayfayı yenileyip tekrar deneyin." },
    { status: 403, body: {}, text: "Oturumunuz sona ermiş olabilir. Sayfayı yenileyip tekrar deneyin." },
    { status: 500, body: { detail: "Model şu an yanıt vermiyor." }, text: "Model şu an yanıt vermiyor." },
    { status: 500, body: "not json", text: "Sunucuya ulaşılamadı (HTTP 500)." },
    { status: 502, body: {}, text: "Sunucuya ulaşılamadı (HTTP 502)." },
  ])("fails a $status answer with its Turkish text", async ({ status, body, text }) => {
    server.handle((_req, res) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(typeof body === "string" ? body : JSON.stringify(body));
    });
    await expect(sendChatMessage("x", null, () => {}, undefined)).rejects.toThrow(text);
  });

  it("stops delivering when aborted mid-stream and fails with an abort error", async () => {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    server.handle(async (_req, res) => {
      startStream(res);
      sendEvent(res, { type: "token", text: "ilk" });
      await released;
      sendEvent(res, { type: "token", text: "geç" });
      sendEvent(res, { type: "done" });
      res.end();
    });
    const controller = new AbortController();
    const events: ChatStreamEvent[] = [];
    const sending = sendChatMessage("x", null, (e) => {
      events.push(e);
      controller.abort();
    }, controller.signal);
    await expect(sending).rejects.toMatchObject({ name: "AbortError" });
    release();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(events.map((e) => e.text)).toEqual(["ilk"]);
  });
});

describe("chatHttpError", () => {
  it("falls back to the status text for a body without a message", () => {
    expect(chatHttpError(418, null)).toBe("Sunucuya ulaşılamadı (HTTP 418).");
  });
});

describe("conversation paging and deletion", () => {
  it.each([
    { options: undefined, url: "/chat/conversations/c%201/messages" },
    { options: { limit: 0 }, url: "/chat/conversations/c%201/messages" },
    { options: { limit: 20, before: "m 5" }, url: "/chat/conversations/c%201/messages?limit=20&before=m+5" },
  ])("asks $url for $options", async ({ options, url }) => {
    server.handle((_req, res) => res.end(JSON.stringify({ messages: [{ id: "m1", role: "user", content: "a" }], hasMore: true })));
    const page = await getConversationMessagesPage("c 1", options);
    expect(server.seen[0].url).toBe(url);
    expect(page).toEqual({ messages: [{ id: "m1", role: "user", content: "a" }], hasMore: true, byo: null });
  });

  it("reads a local-engine conversation's engine, claude when unnamed", async () => {
    server.handle((_req, res) => res.end(JSON.stringify({ conversation: { source: "desktop-byo", engine: "", model: "opus" } })));
    expect(await getConversationMessagesPage("c1")).toEqual({ messages: [], hasMore: false, byo: { engine: "claude", model: "opus" } });
  });

  it("fails a missing conversation with HTTP 404", async () => {
    server.handle((_req, res) => {
      res.statusCode = 404;
      res.end("{}");
    });
    await expect(getConversationMessagesPage("gone")).rejects.toThrow("HTTP 404");
  });

  it.each([
    { id: "abc", url: "/chat/conversations/abc" },
    { id: "../../source/hukuk/1", url: "/chat/conversations/..%2F..%2Fsource%2Fhukuk%2F1" },
    { id: "a?b#c", url: "/chat/conversations/a%3Fb%23c" },
  ])("deletes $id at a path that stays under the conversation", async ({ id, url }) => {
    server.handle((_req, res) => res.end("{}"));
    await deleteConversation(id);
    expect(server.seen.map((r) => [r.method, r.url])).toEqual([["DELETE", url]]);
  });

  it("refuses the dot segments a URL parser would resolve away", async () => {
    await expect(deleteConversation("..")).rejects.toThrow();
    await expect(getConversationMessagesPage(".")).rejects.toThrow();
    expect(server.seen).toEqual([]);
  });
});

describe("fetchCaseDetail", () => {
  it("tries hukuk, ceza, idare in turn, stops at the first answer and remembers a paragraphed text", async () => {
    server.handle((req, res) => {
      if (!req.url.startsWith("/source/ceza/")) {
        res.statusCode = 404;
        res.end("{}");
        return;
      }
      res.end(JSON.stringify({ text: "  Metin.\n\nİkinci paragraf. ", paragrafli: true, daire: "1. Ceza Dairesi", esas_no: "2020/1" }));
    });
    const detail = await fetchCaseDetail(42, undefined, { karar_no: "2021/9" });
    expect(server.seen.map((r) => r.url)).toEqual(["/source/hukuk/42", "/source/ceza/42"]);
    expect(detail).toMatchObject({
      type: "case_detail",
      title: "1. Ceza Dairesi · E. 2020/1, K. 2021/9",
      point_id: 42,
      collection: "ceza",
      karar_no: "2021/9",
    });
    expect(isParagraphedText("Metin.\n\nİkinci paragraf.")).toBe(true);
  });

  it("titles a decision with no fields Karar, and resolves null when no collection has it", async () => {
    server.handle((req, res) => {
      res.statusCode = req.url === "/source/idare/7" ? 200 : 404;
      res.end(JSON.stringify({ content: "c" }));
    });
    expect(await fetchCaseDetail(7, "idare")).toMatchObject({ title: "Karar", content: "c" });
    expect(await fetchCaseDetail(8, "idare")).toBeNull();
  });

  it.each([
    { pointId: 1, collection: "../chat/conversations/x" },
    { pointId: 1, collection: "hukuk/../../org" },
    { pointId: "1/../../chat", collection: "hukuk" },
    { pointId: -3, collection: "hukuk" },
    { pointId: 1.5, collection: undefined },
  ])("sends no request for a link-made id $pointId in $collection", async ({ pointId, collection }) => {
    expect(await fetchCaseDetail(pointId, collection)).toBeNull();
    expect(server.seen).toEqual([]);
  });
});

describe("raporuBagla", () => {
  it.each([
    { status: 200, body: { data: { searchId: "s1", baslik: "Rapor" } }, result: { searchId: "s1", baslik: "Rapor" } },
    { status: 500, body: {}, error: "Rapor sohbete bağlanamadı." },
    { status: 400, body: { detail: "Rapor bulunamadı." }, error: "Rapor bulunamadı." },
  ])("answers $status", async ({ status, body, result, error }) => {
    server.handle((_req, res) => {
      res.statusCode = status;
      res.end(JSON.stringify(body));
    });
    const binding = raporuBagla("c/1", { searchId: "s1" });
    if (error) await expect(binding).rejects.toThrow(error);
    else expect(await binding).toEqual(result);
    expect(server.seen[0].url).toBe("/chat/conversations/c%2F1/bind-report");
  });
});

describe("paragraphed-text memory", () => {
  it("holds 300 texts, drops the oldest, and a re-remembered text moves to the newest place", () => {
    for (let i = 0; i < 300; i++) rememberParagraphedText(`metin ${i}`, true);
    rememberParagraphedText(" metin 0 ", true);
    rememberParagraphedText("metin 300", true);
    expect(isParagraphedText("metin 0")).toBe(true);
    expect(isParagraphedText("metin 1")).toBe(false);
    expect(isParagraphedText("metin 2")).toBe(true);
    expect(isParagraphedText("metin 300")).toBe(true);
  });

  it.each([
    { text: "a", paragrafli: false },
    { text: "", paragrafli: true },
    { text: null, paragrafli: true },
  ])("ignores $text with paragrafli $paragrafli", ({ text, paragrafli }) => {
    rememberParagraphedText(text, paragrafli);
    expect(isParagraphedText("a")).toBe(false);
  });
});
