// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";

vi.mock("../../api/client", () => ({
  authHeaders: async () => ({ Authorization: "Bearer test-token" }),
  apiErrorText: (_body: unknown, fallback: string) => fallback,
}));

import { resetAllStores } from "../../stores/registry";
import { STOPPED_TEXT, useChatStore } from "./chatStore";
import { useAttachedFileStore } from "./contextStores";
import { retryLastAnswer, sendChatText, sendConfirmation } from "./sendMessage";
import { sendEvent, startStream, startTestServer, waitFor, type TestServer } from "./testServer";

let server: TestServer;
beforeAll(async () => {
  server = await startTestServer();
});
afterAll(() => server.close());
afterEach(() => {
  resetAllStores();
  server.seen.length = 0;
});

const chat = () => useChatStore.getState();

describe("sending from the chat view", () => {
  it("stop after the first token ends the answer with the stop text and takes no later record", async () => {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    server.handle(async (_req, res) => {
      startStream(res);
      sendEvent(res, { type: "token", text: "Kısmi yanıt " });
      await released;
      sendEvent(res, { type: "token", text: "geç gelen" });
      sendEvent(res, { type: "done", messageId: "late" });
      res.end();
    });
    const sending = sendChatText("soru");
    await waitFor(() => chat().streamingText !== "", "the first token");
    chat().stopStreaming();
    await sending;
    release();
    await new Promise((resolve) => setTimeout(resolve, 50));

    expect(chat().isStreaming).toBe(false);
    expect(chat().messages.map((m) => [m.role, m.content])).toEqual([
      ["user", "soru"],
      ["assistant", `Kısmi yanıt\n\n${STOPPED_TEXT}`],
    ]);
    expect(chat().messages[1].retryText).toBeUndefined();
  });

  it("names a new conversation from the header, sends the attached file, and keeps it attached", async () => {
    server.handle((_req, res) => {
      startStream(res, { "X-Conversation-Id": "c-new" });
      sendEvent(res, { type: "token", text: "Yanıt" });
      sendEvent(res, { type: "done", messageId: "m-1" });
      res.end();
    });
    useAttachedFileStore.getState().bagla(null, "dosya-5", "Kira davası");
    await sendChatText("soru", { zelt: true });
    expect(JSON.parse(server.seen[0].body)).toMatchObject({ conversationId: null, ui: "zelt", attachedDocId: "dosya-5" });
    expect(chat().conversationId).toBe("c-new");
    useAttachedFileStore.getState().sohbetDegisti("c-new");
    expect(useAttachedFileStore.getState().bagli).toEqual({ convId: "c-new", id: "dosya-5", baslik: "Kira davası" });
    expect(chat().messages.at(-1)).toMatchObject({ id: "m-1", content: "Yanıt" });
  });

  it("turns a refused request into an error message with a retry that resends without a second user message", async () => {
    server.handle((_req, res) => {
      res.statusCode = 429;
      res.end("{}");
    });
    await sendChatText("soru");
    expect(chat().messages.at(-1)).toMatchObject({
      role: "assistant",
      content: "Kısa sürede çok fazla mesaj gönderildi. Birkaç saniye bekleyip tekrar deneyin.",
      retryText: "soru",
    });
    server.handle((_req, res) => {
      startStream(res);
      sendEvent(res, { type: "token", text: "Tamam" });
      sendEvent(res, { type: "done" });
      res.end();
    });
    retryLastAnswer();
    await waitFor(() => !chat().isStreaming && chat().messages.at(-1)?.content === "Tamam", "the retried answer");
    expect(chat().messages.map((m) => m.content)).toEqual(["soru", "Tamam"]);
    expect(server.seen.map((r) => JSON.parse(r.body).message)).toEqual(["soru", "soru"]);
  });

  it("sends a confirmation clicked during streaming once, after done, in the same conversation", async () => {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    server.handle(async (req, res) => {
      startStream(res, { "X-Conversation-Id": "c-1" });
      if (JSON.parse(req.body).message === "evet") {
        sendEvent(res, { type: "done" });
        res.end();
        return;
      }
      sendEvent(res, { type: "conversation_id", id: "c-1" });
      sendEvent(res, { type: "token", text: "Başlatayım mı?" });
      await released;
      sendEvent(res, { type: "done" });
      res.end();
    });
    const first = sendChatText("araştır");
    await waitFor(() => chat().streamingText !== "", "the question");
    sendConfirmation("evet");
    sendConfirmation("evet");
    expect(server.seen).toHaveLength(1);
    release();
    await first;
    expect(chat().readyConfirm).toBe("evet");
    const ready = chat().takeReadyConfirm();
    expect(chat().takeReadyConfirm()).toBeNull();
    await sendChatText(ready!);
    expect(server.seen.map((r) => JSON.parse(r.body))).toEqual([
      { conversationId: null, message: "araştır" },
      { conversationId: "c-1", message: "evet" },
    ]);
  });

  it("does nothing while an answer streams", async () => {
    chat().startStreaming();
    await sendChatText("ikinci");
    expect(chat().messages).toEqual([]);
    expect(server.seen).toEqual([]);
  });
});
