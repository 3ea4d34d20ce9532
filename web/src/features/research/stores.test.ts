// The research stores and their job follower over the in-memory cloud (with
// latency and injected faults) and the backend on 127.0.0.1.
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { MemoryTimestamp, type MemoryCloud } from "../../cloud/memory";
import { resetAllStores } from "../../stores/registry";
import { useToastStore } from "../../ui/toasts";
import { startTestServer, waitFor, type TestServer } from "../chat/testServer";
import { useJobsStore } from "../jobs/jobStore";
import { fetchCaseSource, fetchSimilarCases, lookupCase } from "./api";
import { sortLookupItems, toDecisionItem } from "./items";
import { searchActions } from "./searches";
import { useAnalysisSearchStore, useArticleSearchStore, useDecisionSearchStore } from "./stores";
import { signedInCloud } from "./testCloud";

// Generous: CI and this machine are loaded.
const waitLong = (check: () => boolean, what: string, ms = 15_000) => waitFor(check, what, ms);

let mem: MemoryCloud;
let server: TestServer;
let jobSeq = 0;

beforeEach(async () => {
  mem = await signedInCloud();
  server = await startTestServer();
  server.handle((req, res) => {
    if (req.url === "/jobs/search") {
      const id = `job-${++jobSeq}`;
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ job_id: id }));
      return;
    }
    res.statusCode = 404;
    res.end("{}");
  });
});

afterEach(async () => {
  resetAllStores();
  await server.close();
});

const decision = () => useDecisionSearchStore.getState();
const article = () => useArticleSearchStore.getState();
const toasts = () => useToastStore.getState().toasts;
const lastJob = () => `job-${jobSeq}`;
const jobBody = () => JSON.parse(server.seen.filter((r) => r.url === "/jobs/search").at(-1)!.body);

describe("following a job", () => {
  it.each([
    ["completed", { status: "completed", input: { query: "q", collections: ["hukuk"] }, output: { results: [{ id: 7, daire: "3. Hukuk Dairesi" }], total_found: 1234 } }, "completed", null],
    ["failed with a text", { status: "failed", error: "Kota doldu" }, "error", "Kota doldu"],
    ["failed with {message}", { status: "failed", error: { message: "Zaman aşımı" } }, "error", "Zaman aşımı"],
    ["failed with a mistyped error", { status: "failed", error: 42 }, "error", "Araştırma başarısız oldu"],
    ["completed without an output keeps waiting", { status: "completed" }, "processing", null],
    ["a record with mistyped fields keeps waiting", { status: 3, output: "x", progress: [1] }, "processing", null],
  ])("%s", async (_name, record, status, error) => {
    mem.docs.faults.latencyMs = 15;
    await decision().startSearch("kira tespit davası", ["ceza"], { daire: "3" }, false, true);
    expect(jobBody()).toMatchObject({ mode: "list", top_k: 50, include_summaries: true, filters: { daire: "3" } });
    await mem.docs.set(`jobs/${lastJob()}`, { status: "processing", statusMessage: "Kararlar aranıyor" });
    await waitLong(() => decision().statusMessage === "Kararlar aranıyor", "the running record");
    await mem.docs.set(`jobs/${lastJob()}`, record);
    if (status === "processing") {
      await new Promise((r) => setTimeout(r, 60));
      expect(decision().status).toBe("processing");
      return;
    }
    await waitLong(() => decision().status === status, status);
    expect(decision().error).toBe(error);
    expect(decision()._unsubscribeJob).toBeNull();
    if (status === "completed") {
      expect(decision()).toMatchObject({ query: "q", collections: ["hukuk"], totalFound: 1234, _savedToFirestore: true });
      expect(decision().results[0]).toMatchObject({ id: "7", daire: "3. Hukuk Dairesi", esas_no: "", score: 0 });
      expect(toasts().at(-1)).toMatchObject({ type: "success", title: "Karar Arama tamamlandı", message: '"kira tespit davası" - Görüntüle', link: "/dashboard/search/decision" });
    } else {
      expect(toasts().at(-1)).toMatchObject({ type: "error", title: "Araştırma hatası", message: error });
    }
  });

  it("a listener failure shows the connection text; a creation failure the backend's", async () => {
    await decision().startSearch("q", ["ceza"]);
    await waitLong(() => useJobsStore.getState().docs[lastJob()] === undefined && decision()._unsubscribeJob !== null, "following");
    mem.docs.failListeners(`jobs/${lastJob()}`, "unavailable");
    await waitLong(() => decision().status === "error", "the listener error");
    expect(decision().error).toBe("Bağlantı hatası. Lütfen sayfayı yenileyin.");

    server.handle((_req, res) => {
      res.writeHead(503, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ detail: "Servis bakımda" }));
    });
    await decision().startSearch("q", ["ceza"]);
    expect(decision()).toMatchObject({ status: "error", error: "Servis bakımda" });
    expect(toasts().at(-1)).toMatchObject({ title: "Arama hatası", message: "Servis bakımda" });
  });

  it("a 41-character query is quoted cut with '...', and a job finished after a newer start is not applied", async () => {
    const long = "a".repeat(41);
    await article().startSearch(long, ["ceza"], "detailed");
    expect(jobBody()).toMatchObject({ mode: "literature", article_mode: "detailed" });
    expect(article().jobProgress).toMatchObject({ asama: "anlama", eserler: [] });
    const first = lastJob();
    // The store moves on to another job before the first one finishes.
    useArticleSearchStore.setState({ _jobId: "other" });
    await mem.docs.set(`jobs/${first}`, { status: "completed", input: { query: "eski" }, output: { answer: "eski rapor" } });
    await waitLong(() => toasts().some((t) => t.title === "Doktrin Analizi tamamlandı"), "the toast");
    expect(toasts().at(-1)!.message).toBe(`"${"a".repeat(40)}..." - Görüntüle`);
    expect(article().answer).toBe("");
  });

  it("a record that never completes is followed until cancel, which marks it viewed and leaves the job running", async () => {
    await decision().startSearch("q", ["ceza"]);
    const id = lastJob();
    await mem.docs.set(`jobs/${id}`, { status: "processing", progress: { asama: "bulma", eserler: [{ k: "a" }] } });
    await waitLong(() => decision().jobProgress !== null, "progress");
    decision().cancelSearch();
    expect(decision()).toMatchObject({ status: "idle", _jobId: null, _unsubscribeJob: null });
    for (let i = 0; i < 100 && !(await mem.docs.get(`jobs/${id}`)).data?.clientViewed; i++) await new Promise((r) => setTimeout(r, 5));
    expect((await mem.docs.get(`jobs/${id}`)).data).toMatchObject({ clientViewed: true, status: "processing" });
    await mem.docs.set(`jobs/${id}`, { status: "completed", output: { results: [{ id: 1 }] } });
    await new Promise((r) => setTimeout(r, 30));
    expect(decision().status).toBe("idle");
  });

  it("a user change while following stops the listener and empties the store", async () => {
    await decision().startSearch("q", ["ceza"]);
    const id = lastJob();
    await waitLong(() => decision()._unsubscribeJob !== null, "following");
    resetAllStores();
    expect(decision()).toMatchObject({ status: "idle", query: "", _jobId: null, _unsubscribeJob: null });
    await mem.docs.set(`jobs/${id}`, { status: "completed", input: { query: "q" }, output: { results: [{ id: 1 }] } });
    await new Promise((r) => setTimeout(r, 30));
    expect(decision().status).toBe("idle");
    expect((await mem.docs.get(`jobs/${id}`)).data?.clientViewed).toBeUndefined();
  });
});

describe("reopening a job", () => {
  it.each([
    ["missing", null, { status: "error", error: "Rapor bulunamadı." }],
    ["failed", { status: "failed" }, { status: "error", error: "Bu araştırma tamamlanamadı." }],
    ["in an unknown state", { status: "queued" }, { status: "error", error: "Rapor henüz hazır değil." }],
    ["completed", { status: "completed", input: { query: "q", collection: "idare" }, output: { answer: "rapor", articles: [{ title: "t" }] } }, { status: "completed", answer: "rapor", collections: ["idare"], _resultsSeen: true, _openingJobId: null }],
    ["running", { status: "processing", input: { query: "q" }, createdAt: new MemoryTimestamp(1_000), progress: { asama: "okuma" } }, { status: "processing", _searchStartedAt: 1_000, jobProgress: { asama: "okuma" }, collections: ["ceza"] }],
  ])("%s", async (_name, record, expected) => {
    mem.docs.faults.latencyMs = 10;
    if (record) await mem.docs.set("jobs/r1", record);
    await article().openJob("r1");
    expect(article()).toMatchObject(expected);
  });

  it("a read failure says whether access was denied; an id that is not one segment is not read", async () => {
    mem.docs.faults.failNext.set("get", "permission-denied");
    await article().openJob("r1");
    expect(article().error).toBe("Bu rapora erişim yetkiniz yok.");
    mem.docs.faults.failNext.set("get", "unavailable");
    await article().openJob("r2");
    expect(article().error).toBe("Rapor açılamadı. Lütfen tekrar deneyin.");
    await article().openJob("../users/u1");
    expect(article().error).toBe("Rapor bulunamadı.");
  });

  it("reopening the shown job does nothing, but reloads it over a lookup result; an older open loses the race", async () => {
    await mem.docs.set("jobs/d1", { status: "completed", input: { query: "q" }, output: { results: [{ id: 1 }, { id: 2 }] } });
    await decision().openJob("d1");
    expect(decision().results).toHaveLength(2);
    useDecisionSearchStore.setState({ query: "değişmedi" });
    await decision().openJob("d1");
    expect(decision().query).toBe("değişmedi");
    decision().setLookupResults("2019/1", ["ceza"], [{ id: 9 }]);
    expect(decision()).toMatchObject({ _isLookup: true, totalFound: 1 });
    expect(decision()._previousState?.results).toHaveLength(2);
    await decision().openJob("d1");
    expect(decision()).toMatchObject({ _isLookup: false, query: "q" });

    mem.docs.faults.latencyMs = 20;
    await mem.docs.set("jobs/d2", { status: "completed", input: { query: "ikinci" }, output: { results: [] } });
    const older = decision().openJob("d1");
    await decision().openJob("d2");
    await older;
    expect(decision()).toMatchObject({ query: "ikinci", _jobId: "d2" });
  });
});

describe("the analysis store", () => {
  it("its variants exclude each other and pick the mode; a deepen reply after reset is ignored", async () => {
    const s = () => useAnalysisSearchStore.getState();
    s().setIncludeDoctrine(true);
    s().setIncludeChronological(true);
    expect(s()).toMatchObject({ includeDoctrine: false, includeChronological: true });
    s().setIncludeChronological(false);
    s().setReportEngine("ileri");
    await s().startSearch("q", ["ceza"], {}, true);
    expect(jobBody()).toMatchObject({ mode: "report", engine: "ileri", diversify: true });
    expect(jobBody().filters).toBeUndefined();
    expect(s().jobProgress).toMatchObject({ asama: "anlama" });

    let release!: () => void;
    server.handle((_req, res) => {
      release = () => {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ job_id: "deep-1" }));
      };
    });
    const deepen = s().deepen();
    await waitLong(() => server.seen.some((r) => r.url.endsWith("/derinlestir")), "the deepen request");
    expect(server.seen.at(-1)!.url).toBe(`/jobs/search/${lastJob()}/derinlestir`);
    s().reset();
    release();
    await deepen;
    expect(s()).toMatchObject({ status: "idle", _jobId: null, _unsubscribeJob: null });
  });
});

describe("decision items and lookups", () => {
  it("sorts chamber 3 before 12 before a chamber without a number, then by date", () => {
    const items = ["Hukuk Genel Kurulu", "12. Ceza Dairesi", "3. Ceza Dairesi"].map((daire, i) => toDecisionItem({ id: i, daire, tarih: "2020" }, true));
    items.push(toDecisionItem({ id: 9, daire: "3. Ceza Dairesi", tarih: "2019" }, true));
    expect(sortLookupItems(items).map((i) => `${i.daire} ${i.tarih}`)).toEqual(["3. Ceza Dairesi 2019", "3. Ceza Dairesi 2020", "12. Ceza Dairesi 2020", "Hukuk Genel Kurulu 2020"]);
    expect(toDecisionItem({ id: 4, score: "x" }, true)).toMatchObject({ score: 1, daire: "Bilinmiyor", id_str: "4" });
    expect(toDecisionItem(null)).toMatchObject({ id: "", maddeler: [] });
  });

  it("the backend calls encode ids, and map their failures to the Turkish texts", async () => {
    const replies: Array<[number, unknown]> = [];
    server.handle((_req, res) => {
      const [status, body] = replies.shift()!;
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body));
    });
    replies.push([200, { text: "metin", paragrafli: true }]);
    expect(await fetchCaseSource("a/b", "ceza")).toMatchObject({ text: "metin" });
    expect(server.seen.at(-1)!.url).toBe("/source/ceza/a%2Fb");
    for (const [status, text] of [[401, "Oturum süresi dolmuş, lütfen tekrar giriş yapın"], [404, "Karar bulunamadı"], [429, "Çok fazla istek gönderdiniz. Lütfen biraz bekleyin."], [500, "Karar metni alınamadı: Internal Server Error"]] as const) {
      replies.push([status, {}]);
      await expect(fetchCaseSource("1")).rejects.toThrow(text);
    }
    replies.push([200, { results: [{ id: 5 }] }]);
    expect((await fetchSimilarCases("5", "hukuk", 20)).results[0]).toMatchObject({ id: "5", score: 1 });
    expect(server.seen.at(-1)!.url).toBe("/similar/hukuk/5?limit=20");
    replies.push([200, { results: [] }]);
    await lookupCase({ collection: "aihm", esas_no: "46221/99", dava_adi: "" });
    expect(JSON.parse(server.seen.at(-1)!.body)).toEqual({ collection: "aihm", esas_no: "46221/99" });
    replies.push([422, { detail: [{ msg: "field required", loc: ["body", "collection"] }] }]);
    await expect(lookupCase({ collection: "" })).rejects.toThrow("Zorunlu alan eksik: collection");
  });
});

describe("saved research records", () => {
  it("adds with projectId and createdAt, updates and deletes; nobody signed in is refused", async () => {
    const a = searchActions("u1");
    const id = await a.saveSearch({ query: "q", mode: "decision-search" });
    expect((await mem.docs.get(`users/u1/searches/${id}`)).data).toMatchObject({ query: "q", projectId: null });
    await a.updateSearch(id, { resultCount: 3 });
    expect((await mem.docs.get(`users/u1/searches/${id}`)).data?.resultCount).toBe(3);
    await a.deleteSearch(id);
    expect((await mem.docs.get(`users/u1/searches/${id}`)).exists).toBe(false);
    await expect(searchActions(null).saveSearch({})).rejects.toThrow("User not authenticated");
    await expect(a.deleteSearch("../x")).rejects.toThrow();
  });
});
