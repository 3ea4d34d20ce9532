// The report assistant's stream and store, against the backend on
// 127.0.0.1, and the rating record.
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { MemoryCloud } from "../../../cloud/memory";
import { resetAllStores } from "../../../stores/registry";
import { sendEvent, startStream, startTestServer, waitFor, type TestServer } from "../../chat/testServer";
import { ratingActions } from "./ReportRating";
import { ARCHIVE_TEXT, sendFromPanel, useReportChatStore } from "./reportChatStore";
import { signedInCloud } from "../testCloud";

// Generous: CI and this machine are loaded.
const waitLong = (check: () => boolean, what: string, ms = 15_000) => waitFor(check, what, ms);

let mem: MemoryCloud;
let server: TestServer;
beforeEach(async () => {
  mem = await signedInCloud();
  server = await startTestServer();
});
afterEach(async () => {
  resetAllStores();
  await server.close();
});

const store = () => useReportChatStore.getState();
const last = () => store().messages.at(-1)!;

describe("the report assistant", () => {
  it("streams token by token through a held stream, and a stream closed without 'done' ends with the broken-connection text", async () => {
    let finish!: () => void;
    server.handle((_req, res) => {
      startStream(res);
      sendEvent(res, { type: "token", text: "Rapor " });
      finish = () => {
        sendEvent(res, { type: "token", text: "özetle" });
        res.end();
      };
    });
    store().bind("article", "job-1");
    const sending = sendFromPanel("Ne diyor?");
    await waitLong(() => store().streamingText === "Rapor ", "the first token");
    expect(store().isStreaming).toBe(true);
    expect(JSON.parse(server.seen[0].body)).toEqual({ reportType: "article", reportId: "job-1", message: "Ne diyor?", reset: false });
    finish();
    await sending;
    expect(last()).toMatchObject({ role: "assistant", content: "Rapor özetle\n\nBağlantı yarıda kesildi.", retryText: "Ne diyor?" });
    // Retry removes the failed answer and resends without a second user message.
    server.handle((_req, res) => {
      startStream(res);
      sendEvent(res, { type: "citation_check", items: [{ no: "1", status: "ok" }] });
      sendEvent(res, { type: "token", text: "Tamam" });
      sendEvent(res, { type: "done" });
      res.end();
    });
    await sendFromPanel(store().takeRetry()!, true);
    expect(store().messages.map((m) => m.role)).toEqual(["user", "assistant"]);
    expect(last()).toMatchObject({ content: "Tamam", citationCheck: [{ no: "1", status: "ok" }] });
  });

  it.each([
    [500, { detail: "Sunucu hatası" }, "Sunucu hatası"],
    [429, {}, "Kısa sürede çok fazla mesaj gönderildi. Birkaç saniye bekleyip tekrar deneyin."],
  ])("HTTP %i becomes an error answer", async (status, body, text) => {
    server.handle((_req, res) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body));
    });
    store().bind("analysis", "r1");
    await sendFromPanel("soru");
    expect(last()).toMatchObject({ content: text, retryText: "soru" });
    expect(store().isStreaming).toBe(false);
  });

  it("an error after a started research job shows the archive sentence without retry; tools hidden are dropped", () => {
    store().bind("analysis", "r1");
    store().addMessage({ id: "user_1", role: "user", content: "araştır" });
    store().startStreaming();
    for (const e of [
      { type: "tool_start", name: "create_research_job", call_id: "c1", args: {} },
      { type: "tool_start", name: "search", call_id: "c2", args: {} },
      { type: "tool_result", name: "search", call_id: "c2", hidden: true },
      { type: "tool_result", name: "create_research_job", call_id: "c1", summary: "Araştırma BAŞLATILDI" },
      { type: "error", message: "kopuk" },
    ])
      store().handleSSEEvent(e);
    expect(last()).toMatchObject({ content: ARCHIVE_TEXT, toolCalls: [{ name: "create_research_job", result_summary: "Araştırma BAŞLATILDI" }] });
    expect(last().retryText).toBeUndefined();
  });

  it("stop keeps the streamed text with a note; binding the same report keeps messages, another clears them", () => {
    store().bind("analysis", "r1");
    store().startStreaming();
    store().handleSSEEvent({ type: "token", text: "  yarım  " });
    store().stopStreaming();
    expect(last().content).toBe("yarım\n\n_Yanıt durduruldu._");
    store().bind("analysis", "r1");
    expect(store().messages).toHaveLength(1);
    store().bind("analysis", "r2");
    expect(store().messages).toHaveLength(0);
  });
});

describe("report rating", () => {
  it("a second save overwrites the first and drops an emptied comment", async () => {
    const a = ratingActions("u1", "avukat@example.com");
    await a.saveRating({ reportType: "article", reportId: "job-1", query: "q", rating: 2, comment: " kısa " });
    expect((await mem.docs.get("users/u1/ratings/job-1")).data).toMatchObject({ rating: 2, comment: "kısa", userEmail: "avukat@example.com" });
    await a.saveRating({ reportType: "article", reportId: "job-1", query: "q", rating: 5, comment: "  " });
    const data = (await mem.docs.get("users/u1/ratings/job-1")).data!;
    expect(data.rating).toBe(5);
    expect(data).not.toHaveProperty("comment");
    await expect(ratingActions(null, null).saveRating({ reportType: "a", reportId: "x", query: "", rating: 1 })).rejects.toThrow("User not authenticated");
  });
});
