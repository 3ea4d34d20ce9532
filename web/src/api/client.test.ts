// @vitest-environment node
// The API client against the fake backend on 127.0.0.1 (real HTTP), and its
// error texts as tables.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

// @ts-expect-error: the fake service is plain JavaScript.
import { startFakeService } from "../../../tests/fake-service/server.mjs";
import { setCloud } from "../cloud";
import { createMemoryCloud } from "../cloud/memory";
import { apiBaseUrl } from "../config/settings";
import { analyzeCase, apiErrorText, authHeaders, createSearchJob, deleteDocumentAnalysis, searchJobBody, validationErrorText } from "./client";

describe("apiErrorText", () => {
  const item = (msg: string, loc: unknown) => ({ msg, loc });
  it.each([
    ["a non-blank detail string", { detail: "Kota doldu" }, "Kota doldu"],
    ["a blank detail falls to message", { detail: "  ", message: "Mesaj" }, "Mesaj"],
    ["a blank detail and no message fall to the fallback", { detail: "" }, "F"],
    ["at most 10 files", { detail: [item("List should have at most 10 items after validation", ["body", "files"])] }, "En fazla 10 dosya gönderilebilir."],
    ["duplicates once", { detail: [item("Field required", ["body", "q"]), item("Field required", ["body", "q"])] }, "Zorunlu alan eksik: q"],
    ["two items joined", { detail: ["Birinci", item("String should have at least 3 characters", ["body", "query"])] }, "Birinci · Metin en az 3 karakter olmalı."],
    ["items without text dropped", { detail: [{ x: 1 }], message: "Yedek" }, "Yedek"],
    ["loc not a list", { detail: [item("field required", "q")] }, "Zorunlu alan eksik: "],
    ["detail object message", { detail: { message: "Nesne mesajı", msg: "m" } }, "Nesne mesajı"],
    ["detail object msg", { detail: { message: " ", msg: "Kısa" } }, "Kısa"],
    ["error.message", { error: { message: "Hata nesnesi" } }, "Hata nesnesi"],
    ["not an object", "html", "F"],
    ["null", null, "F"],
  ])("%s", (_name, body, text) => {
    expect(apiErrorText(body, "F")).toBe(text);
  });
});

describe("validationErrorText", () => {
  it.each([
    ["List should have at most 5 items", "tags", "En fazla 5 öğe gönderilebilir."],
    ["list should have AT LEAST 1 item", "files", "En az 1 dosya gerekli."],
    ["String should have at most 2000 characters", "query", "Metin en fazla 2000 karakter olabilir."],
    ["String should have at least 3 characters", "query", "Metin en az 3 karakter olmalı."],
    ["Field required", "files", "Zorunlu alan eksik: files"],
    ["Input should be a valid integer", "n", "Input should be a valid integer"],
  ])("%s (%s)", (message, field, text) => {
    expect(validationErrorText(message, field)).toBe(text);
  });
});

describe("createSearchJob body", () => {
  it.each([
    ["defaults only", {}, {}],
    ["topic index 0 is sent", { topicIndex: 0 }, { topic_index: 0 }],
    ["engine standart is left out", { engine: "standart" }, {}],
    ["another engine is sent", { engine: "derin" }, { engine: "derin" }],
    ["empty filters are left out", { filters: {} }, {}],
    ["all options", { topK: 5, filters: { daire: "1" }, projectId: "p", diversify: true, includeSummaries: true, context: "c", articleMode: "a", docId: "d", chatRef: { conversationId: "c1", messageId: "m1" } },
      { top_k: 5, filters: { daire: "1" }, project_id: "p", diversify: true, include_summaries: true, context: "c", article_mode: "a", doc_id: "d", conversation_id: "c1", message_id: "m1" }],
    ["falsy flags are left out", { topK: 0, diversify: false, includeSummaries: false, chatRef: { conversationId: "c1" } }, { conversation_id: "c1" }],
  ])("%s", (_name, options, extra) => {
    expect(searchJobBody("hırsızlık", ["ceza", "hukuk"], "academic", options)).toEqual({
      query: "hırsızlık",
      collection: "ceza",
      collections: ["ceza", "hukuk"],
      mode: "academic",
      ...extra,
    });
  });
});

describe("backend operations over HTTP", () => {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  let svc: any;
  const cloud = createMemoryCloud();
  cloud.auth.addAccount({ email: "uye@example.com", password: "sifre-123", uid: "u1" });

  beforeAll(async () => {
    // Research jobs the fake backend creates land in the in-memory cloud.
    const jobs = {
      create: (id: string, fields: Record<string, unknown>) => cloud.docs.set(`jobs/${id}`, fields),
      update: (id: string, fields: Record<string, unknown>) => cloud.docs.set(`jobs/${id}`, fields, { merge: true }),
    };
    // So do the conversation documents its chat writes.
    const documents = { write: (path: string, fields: Record<string, unknown>) => cloud.docs.set(path, fields), remove: (path: string) => cloud.docs.delete(path) };
    svc = await startFakeService({ jobs, conversations: { documents } });
    const pageFetch = globalThis.fetch;
    // The API origin of this build, moved to the fake service.
    vi.stubGlobal("fetch", (input: string, init?: RequestInit) =>
      pageFetch(input.startsWith(apiBaseUrl) ? svc.url + input.slice(apiBaseUrl.length) : input, init),
    );
  });
  afterAll(async () => {
    vi.unstubAllGlobals();
    setCloud(null);
    await svc?.stop();
  });
  beforeEach(async () => {
    setCloud(cloud);
    svc.requests.length = 0;
    if (!cloud.auth.currentUser()) await cloud.auth.signIn("uye@example.com", "sifre-123");
  });

  it("refuses every call before any request when nobody is signed in", async () => {
    await cloud.auth.signOut();
    await expect(authHeaders()).rejects.toThrow("Kullanıcı girişi yapılmamış");
    await expect(createSearchJob("q")).rejects.toThrow("Kullanıcı girişi yapılmamış");
    await expect(deleteDocumentAnalysis("x")).rejects.toThrow("Kullanıcı girişi yapılmamış");
    expect(svc.requests).toHaveLength(0);
  });

  it("sends the bearer token and JSON body, and reads the job id", async () => {
    const job = await createSearchJob("kasten yaralama", undefined, undefined, { topicIndex: 0 });
    expect(job.job_id).toMatch(/^job-/);
    const req = svc.requests[0];
    expect(req.headers.authorization).toBe("Bearer memory-token-u1");
    expect(req.headers["content-type"]).toBe("application/json");
    expect(req.body).toEqual({ query: "kasten yaralama", collection: "ceza", collections: ["ceza"], mode: "academic", topic_index: 0 });
  });

  it("creates the research job the screens then follow, and moves it on", async () => {
    const { job_id } = await createSearchJob("tahliye", ["hukuk"], "report");
    const seen: string[] = [];
    const unsub = cloud.docs.onDoc(`jobs/${job_id}`, (s) => s.exists && seen.push(String(s.data!.status)));
    await svc.advanceJob(job_id, { status: "completed", output: { report: "Rapor" } });
    await vi.waitFor(() => expect(seen).toEqual(["pending", "completed"]));
    unsub();
    const job = (await cloud.docs.get(`jobs/${job_id}`)).data!;
    expect(job).toMatchObject({ userId: "u1", input: { query: "tahliye", mode: "report" }, output: { report: "Rapor" } });
  });

  it("keeps what a chat message creates: the stream, the conversation document, its pages and its deletion, for its account only", async () => {
    const headers = { ...(await authHeaders()), "content-type": "application/json" };
    const post = (body: unknown) => fetch(`${apiBaseUrl}/chat/message`, { method: "POST", headers, body: JSON.stringify(body) });
    const first = await post({ conversationId: null, message: "Kira artışı nedir?" });
    const id = first.headers.get("x-conversation-id")!;
    const stream = await first.text();
    expect(stream.startsWith(`data: {"type":"conversation_id","id":"${id}"}\n\n`)).toBe(true);
    expect(stream).toMatch(/data: \{"type":"done","messageId":"m-\d+"\}\n\n$/);
    await (await post({ conversationId: id, message: "Peki konutta?" })).text();
    expect((await cloud.docs.get(`users/u1/conversations/${id}`)).data).toMatchObject({ title: "Kira artışı nedir?", lastMessage: "Yanıt: Peki konutta?", messageCount: 4 });

    type Page = { messages: { id: string; role: string; content: string }[]; hasMore: boolean; conversation: unknown };
    const page = async (query: string, h: Record<string, string> = headers) => fetch(`${apiBaseUrl}/chat/conversations/${id}/messages${query}`, { headers: h });
    const last = (await (await page("?limit=2")).json()) as Page;
    expect(last.messages.map((m) => m.content)).toEqual(["Peki konutta?", "Yanıt: Peki konutta?"]);
    expect(last.hasMore).toBe(true);
    const earlier = (await (await page(`?limit=2&before=${last.messages[0].id}`)).json()) as Page;
    expect(earlier.messages.map((m) => m.role)).toEqual(["user", "assistant"]);
    expect(earlier.hasMore).toBe(false);

    const other = { authorization: "Bearer memory-token-u2" };
    expect((await page("", other)).status).toBe(404);
    expect((await post({ conversationId: "yok", message: "x" })).status).toBe(404);
    const remove = (h: Record<string, string>) => fetch(`${apiBaseUrl}/chat/conversations/${id}`, { method: "DELETE", headers: h });
    expect((await remove(other)).status).toBe(404);
    expect((await remove(headers)).status).toBe(204);
    expect((await cloud.docs.get(`users/u1/conversations/${id}`)).exists).toBe(false);
    expect((await page("")).status).toBe(404);
  });

  it("holds a streamed answer open until the test releases it", async () => {
    svc.script("POST /chat/message", { headers: { "content-type": "text/event-stream" }, stream: ["data: 1\n\n"], hold: true, holdId: "s1" });
    const res = await fetch(`${apiBaseUrl}/chat/message`, { method: "POST", body: "{}" });
    const reader = res.body!.getReader();
    const text = async () => new TextDecoder().decode((await reader.read()).value);
    expect(await text()).toBe("data: 1\n\n");
    expect(svc.heldIds()).toEqual(["s1"]);
    svc.release("s1", ["data: 2\n\n"]);
    expect(await text()).toBe("data: 2\n\n");
    expect((await reader.read()).done).toBe(true);
  });

  it("answers 401 of the analysis with the session text whatever the body says", async () => {
    svc.script("POST /analyze/case", { status: 401, json: { detail: "Token expired" } });
    await expect(analyzeCase("metin")).rejects.toThrow("Oturum süresi dolmuş, lütfen tekrar giriş yapın");
    expect(svc.requests[0].body).toEqual({ case_text: "metin", collection: "", daire: "", esas_no: "" });
  });

  it.each([
    ["a JSON error body", { status: 422, json: { detail: [{ msg: "String should have at least 3 characters", loc: ["body", "query"] }] } }, "Metin en az 3 karakter olmalı."],
    ["a body that is not JSON", { status: 502, statusText: "Bad Gateway", body: "<html>proxy</html>" }, "Job oluşturulamadı: Bad Gateway"],
    ["401 without a special text", { status: 401, statusText: "Unauthorized", json: {} }, "Job oluşturulamadı: Unauthorized"],
  ])("turns %s of the job call into a sentence", async (_name, reply, text) => {
    svc.script("POST /jobs/search", reply);
    await expect(createSearchJob("ab")).rejects.toThrow(text);
  });

  it("deletes a document analysis under its encoded id", async () => {
    await deleteDocumentAnalysis("a/b c");
    expect(svc.requests[0]).toMatchObject({ method: "DELETE", path: "/document/a%2Fb%20c" });
    svc.script("DELETE /document/*", { status: 500, json: {} });
    await expect(deleteDocumentAnalysis("x")).rejects.toThrow("Dosya silinemedi.");
    svc.script("DELETE /document/*", { status: 401, json: { detail: "x" } });
    await expect(deleteDocumentAnalysis("x")).rejects.toThrow("Oturum süresi dolmuş");
  });
});
