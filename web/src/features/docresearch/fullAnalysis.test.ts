// The topic view's full analysis on the in-memory cloud, a backend on
// 127.0.0.1 and the fake clock: which research starts for each mode, and
// when the synthesis follows.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { MemoryCloud } from "../../cloud/memory";
import { useToastStore } from "../../ui/toasts";
import { startTestServer, type TestServer } from "../chat/testServer";
import { signedInCloud } from "../research/testCloud";
import { useDocumentAnalysisStore, type FullAnalysisMode, type TopicState } from "./store";

let mem: MemoryCloud;
let server: TestServer;
let synthesis: { status: number; json: unknown };

beforeEach(async () => {
  mem = await signedInCloud();
  server = await startTestServer();
  synthesis = { status: 200, json: { report: "## Sentez\nTahliye koşulları oluşmuştur." } };
  server.handle((req, res) => {
    res.setHeader("content-type", "application/json");
    if (req.url === "/jobs/search") {
      const body = JSON.parse(req.body);
      const id = `${body.mode}-${body.query}`;
      const again = jobs().filter((j) => j === id).length;
      return res.end(JSON.stringify({ job_id: again > 1 ? `${id}-${again}` : id }));
    }
    res.statusCode = synthesis.status;
    res.end(JSON.stringify(synthesis.json));
  });
  useDocumentAnalysisStore.getState().reset();
  useToastStore.setState({ toasts: [] });
});

afterEach(async () => {
  vi.useRealTimers();
  useDocumentAnalysisStore.getState().reset();
  await server.close();
});

const s = useDocumentAnalysisStore.getState;
const idle = (): TopicState => ({ status: "idle" });
const topics = ["a", "b", "c"].map((q) => ({ baslik: q.toUpperCase(), arama_sorgusu: q, aciklama: "", koleksiyon: "hukuk", oncelik: "destekleyici" }));
// Topics A and B selected, C not; `docId` is the record the service named.
const at = (docId: string | null, states: Partial<Record<"topicStates" | "literatureStates", TopicState[]>> = {}) =>
  useDocumentAnalysisStore.setState({
    overallStatus: "topics",
    analysis: docId ? { docId } : {},
    topics,
    topicStates: topics.map(idle),
    literatureStates: topics.map(idle),
    selectedTopics: [true, true, false],
    ...states,
  });
const jobs = () => server.seen.filter((r) => r.url === "/jobs/search").map((r) => `${JSON.parse(r.body).mode}-${JSON.parse(r.body).query}`);
const syntheses = () => server.seen.filter((r) => r.url.startsWith("/document/"));
// Lets requests travel on the real network while the clock stands still.
async function until(cond: () => boolean, what: string) {
  const end = performance.now() + 15_000;
  while (!cond()) {
    if (performance.now() > end) throw new Error(`waited in vain for ${what}`);
    await new Promise((r) => setImmediate(r));
  }
}
const finish = (job: string, outcome: "ok" | "failed") =>
  mem.docs.set(`jobs/${job}`, outcome === "ok" ? { status: "completed", output: { answer: `${job} raporu`, sources: [] } } : { status: "failed", error: { message: "Kaynak bulunamadı" } });

describe("full analysis", () => {
  const done: TopicState = { status: "completed", answer: "önceki", sources: [] };
  it.each<[string, FullAnalysisMode, Partial<Record<"topicStates" | "literatureStates", TopicState[]>>, string | null, Record<string, "ok" | "failed" | "silent">, string[], string[]]>([
    ["report: the reports of the selected topics", "report", {}, null, { "document-report-a": "ok", "document-report-b": "ok" }, ["completed", "completed", "idle"], ["idle", "idle", "idle"]],
    ["literature: their literature searches", "literature", {}, null, { "literature-a": "ok", "literature-b": "ok" }, ["idle", "idle", "idle"], ["completed", "completed", "idle"]],
    [
      "both: a finished report and a running search are not started again",
      "both",
      { topicStates: [done, idle(), idle()] },
      "literature-b",
      { "literature-b": "ok", "literature-a": "ok", "document-report-b": "ok" },
      ["completed", "completed", "idle"],
      ["completed", "completed", "idle"],
    ],
    ["report: one topic failing", "report", {}, null, { "document-report-a": "ok", "document-report-b": "failed" }, ["completed", "error", "idle"], ["idle", "idle", "idle"]],
    ["report: one topic outliving its 300 s wait", "report", {}, null, { "document-report-a": "ok", "document-report-b": "silent" }, ["completed", "error", "idle"], ["idle", "idle", "idle"]],
  ])("%s", async (_, mode, states, running, outcomes, reports, literature) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    at("servis-1", states);
    if (running) {
      void s().startTopicResearch(1, "literature");
      await until(() => jobs().length === 1, "the running search");
    }
    const whole = s().startFullAnalysis(mode);
    const expected = Object.keys(outcomes);
    await until(() => jobs().length === expected.length, "the topics' jobs");
    expect(jobs().sort()).toEqual([...expected].sort());
    expect(s().synthesisStatus).toBe("researching");
    expect(s().fullAnalysisMode).toBe(mode);

    const answered = expected.filter((j) => outcomes[j] !== "silent");
    for (const [i, job] of answered.entries()) {
      await finish(job, outcomes[job] as "ok" | "failed");
      if (i < answered.length - 1 || answered.length < expected.length) {
        for (let n = 0; n < 50; n++) await new Promise((r) => setImmediate(r));
        expect(syntheses()).toEqual([]);
      }
    }
    if (answered.length < expected.length) await vi.advanceTimersByTimeAsync(300_000);
    await until(() => s().synthesisStatus === "completed", "the synthesis");
    await whole;
    expect(syntheses().map((r) => [r.url, JSON.parse(r.body)])).toEqual([["/document/synthesize", { doc_id: "servis-1" }]]);
    expect(s().synthesisReport).toContain("Tahliye koşulları oluşmuştur.");
    expect([s().topicStates.map((t) => t.status), s().literatureStates.map((t) => t.status)]).toEqual([reports, literature]);
    if (outcomes["document-report-b"] === "silent") expect(s().topicStates[1].error).toBe("Araştırma beklenenden uzun sürüyor. Arka planda devam ediyor; bitince bildirim gelecek.");
  });

  it("reports a failed synthesis, and without a record ends at once in its text", async () => {
    at("servis-1", { topicStates: [{ status: "completed", answer: "a", sources: [] }, { status: "error", error: "x" }, idle()] });
    synthesis = { status: 500, json: { detail: "Sentez servisi yanıt vermedi" } };
    server.handle((req, res) => {
      res.setHeader("content-type", "application/json");
      if (req.url === "/jobs/search") return res.end(JSON.stringify({ job_id: "document-report-b" }));
      res.statusCode = synthesis.status;
      res.end(JSON.stringify(synthesis.json));
    });
    const whole = s().startFullAnalysis("report");
    await until(() => jobs().length === 1, "the failed topic's new job");
    await finish("document-report-b", "ok");
    await whole;
    await until(() => s().synthesisStatus === "error", "the failed synthesis");
    expect(s().synthesisError).toBe("Sentez servisi yanıt vermedi");
    expect(useToastStore.getState().toasts.map((t) => `${t.title}: ${t.message}`)).toEqual(["Sentez raporu hatası: Sentez servisi yanıt vermedi"]);

    useToastStore.setState({ toasts: [] });
    at(null, { topicStates: [{ status: "completed", answer: "a", sources: [] }, { status: "completed", answer: "b", sources: [] }, idle()] });
    await s().startFullAnalysis("report");
    expect(s()).toMatchObject({ synthesisStatus: "error", synthesisError: "Belge kaydı bulunamadı" });
    expect(useToastStore.getState().toasts.map((t) => `${t.title}: ${t.message}`)).toEqual(["Sentez raporu hatası: Belge kaydı bulunamadı"]);
    expect(syntheses()).toHaveLength(1);
  });

  it("\"Yeni Analiz\" lets the running topics go: their jobs are marked viewed and a late result changes nothing", async () => {
    at("servis-1");
    for (const job of ["document-report-a", "document-report-b"]) await mem.docs.set(`jobs/${job}`, { status: "processing" });
    const whole = s().startFullAnalysis("report");
    await until(() => jobs().length === 2 && s().topicStates.every((t, i) => i === 2 || t.jobId), "the topics' jobs");
    s().reset();
    await vi.waitFor(async () => expect([(await mem.docs.get("jobs/document-report-a")).data?.clientViewed, (await mem.docs.get("jobs/document-report-b")).data?.clientViewed]).toEqual([true, true]));
    await finish("document-report-a", "ok");
    await finish("document-report-b", "ok");
    await whole;
    expect(s()).toMatchObject({ overallStatus: "idle", topics: [], synthesisStatus: "idle" });
    expect(syntheses()).toEqual([]);
  });

  it("a topic started again after its wait ran out takes only the new job's result", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    at("servis-1");
    void s().startTopicResearch(0);
    await until(() => s().topicStates[0].jobId === "document-report-a", "the first job");
    await vi.advanceTimersByTimeAsync(300_000);
    await until(() => s().topicStates[0].status === "error", "the wait's end");
    const again = s().startTopicResearch(0);
    await until(() => s().topicStates[0].jobId === "document-report-a-2", "the second job");
    await finish("document-report-a", "ok");
    for (let n = 0; n < 50; n++) await new Promise((r) => setImmediate(r));
    expect(s().topicStates[0]).toMatchObject({ status: "processing", jobId: "document-report-a-2" });
    await finish("document-report-a-2", "ok");
    await again;
    expect(s().topicStates[0]).toMatchObject({ status: "completed", answer: "document-report-a-2 raporu" });
  });

  it("a topic removed while the others are done lets the synthesis start", async () => {
    at("servis-1");
    const whole = s().startFullAnalysis("report");
    await until(() => s().topicStates[1].jobId === "document-report-b", "the topics' jobs");
    await finish("document-report-a", "ok");
    await until(() => s().topicStates[0].status === "completed", "the first topic");
    expect(syntheses()).toEqual([]);
    s().removeTopic(1);
    await until(() => s().synthesisStatus === "completed", "the synthesis");
    await finish("document-report-b", "ok");
    await whole;
    expect([syntheses().length, s().topics.map((t) => t.baslik)]).toEqual([1, ["A", "C"]]);
  });

  it("the manual synthesis needs a record and one finished topic", async () => {
    const texts = () => useToastStore.getState().toasts.map((t) => `${t.title}: ${t.message}`);
    at("servis-1");
    await s().triggerSynthesis();
    at(null, { literatureStates: [{ status: "completed", answer: "l", sources: [] }, idle(), idle()] });
    await s().triggerSynthesis();
    expect(texts()).toEqual(["Sentez yapılamadı: En az bir konunun araştırması tamamlanmış olmalı.", "Sentez yapılamadı: Belge kaydı bulunamadı."]);
    at("servis-1", { literatureStates: [{ status: "completed", answer: "l", sources: [] }, idle(), idle()] });
    await s().triggerSynthesis();
    expect(s().synthesisStatus).toBe("completed");
    expect(syntheses()).toHaveLength(1);
  });
});
