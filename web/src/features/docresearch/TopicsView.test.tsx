// The document research's own topic view, for an analysis whose case file
// could not be written, on the in-memory cloud and a backend on 127.0.0.1.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { MemoryCloud } from "../../cloud/memory";
import { resetAllStores } from "../../stores/registry";
import { useToastStore } from "../../ui/toasts";
import { AuthProvider } from "../auth/AuthProvider";
import { startTestServer, waitFor, type TestServer } from "../chat/testServer";
import { signedInCloud } from "../research/testCloud";
import { useDocumentAnalysisStore } from "./store";
import { TopicsView } from "./TopicsView";

vi.setConfig({ testTimeout: 20_000 });

let mem: MemoryCloud;
let server: TestServer;
beforeEach(async () => {
  mem = await signedInCloud();
  server = await startTestServer();
  server.handle((req, res) => {
    res.setHeader("content-type", "application/json");
    if (req.url === "/document/synthesize") return res.end(JSON.stringify({ report: "## Sonuç\nTahliye mümkündür." }));
    res.end(JSON.stringify({ job_id: req.url === "/jobs/search" ? "konu-1" : "dilekce-1" }));
  });
});
afterEach(async () => {
  cleanup();
  resetAllStores();
  useToastStore.setState({ toasts: [] });
  await server.close();
});

const topics = [
  { baslik: "Temerrüt nedeniyle tahliye", arama_sorgusu: "kira temerrüt tahliye", aciklama: "İki haklı ihtar", koleksiyon: "hukuk", oncelik: "cekirdek" },
  { baslik: "Kira alacağı faizi", arama_sorgusu: "kira faiz", koleksiyon: "hukuk", oncelik: "destekleyici" },
];
const analysis = {
  belge_ozeti: "Kira sözleşmesi",
  izahat: "Temerrüt oluşmuş görünüyor.\n\nİkinci paragraf.",
  tartisma_sorulari: ["İhtar süresi yeterli mi?"],
  madde_metinleri: [{ kisaltma: "TBK", madde_no: 315, text: "Kiracı ödemezse…" }, { kisaltma: "TBK", madde_no: 999, not_found: true }],
};
const at = (extra: Record<string, unknown> = {}) =>
  useDocumentAnalysisStore.setState({
    overallStatus: "topics",
    userIntent: "Tahliye istiyorum",
    analysis: { ...analysis, ...extra },
    topics,
    topicStates: topics.map(() => ({ status: "idle" })),
    literatureStates: topics.map(() => ({ status: "idle" })),
    selectedTopics: [true, false],
  });
const toastTitles = () => useToastStore.getState().toasts.map((t) => `${t.title}: ${t.message}`);

describe("the topic view without a case file", () => {
  it("researches a topic with the analysis as its context, reads it, and says why the synthesis and petition wait", async () => {
    at();
    const { container } = render(<AuthProvider><TopicsView /></AuthProvider>);
    expect(screen.getByText("Analiz Tamamlandı")).toBeTruthy();
    expect(screen.getByText("2 madde · güncel metinler")).toBeTruthy();
    expect(screen.getByText("METİN YOK").closest("button")!.disabled).toBe(true);
    fireEvent.click(screen.getByText("Devamını oku"));
    expect(screen.getByText("İhtar süresi yeterli mi?")).toBeTruthy();

    const card = within(container.querySelector<HTMLElement>('[data-doc-topic="0"]')!);
    fireEvent.click(card.getByText("Araştır"));
    await waitFor(() => server.seen.some((r) => r.url === "/jobs/search"), "the topic's job", 15_000);
    const body = JSON.parse(server.seen.find((r) => r.url === "/jobs/search")!.body);
    expect(body).toMatchObject({ query: "kira temerrüt tahliye", collections: ["hukuk"], mode: "document-report" });
    expect(body.context).toBe("Kullanıcının amacı: Tahliye istiyorum\nBelge özeti: Kira sözleşmesi\nHukuki değerlendirme: Temerrüt oluşmuş görünüyor.\n\nİkinci paragraf.\nBu konu: İki haklı ihtar");
    expect(body).not.toHaveProperty("doc_id");
    expect(card.getByText("Araştırılıyor")).toBeTruthy();
    await act(async () => void (await mem.docs.set("jobs/konu-1", { status: "completed", output: { answer: "İki haklı ihtar tahliye sebebidir.", sources: [] } })));
    await waitFor(() => card.queryByText("Hazır") !== null, "the finished topic", 15_000);
    fireEvent.click(card.getByText("Oku"));
    await waitFor(() => card.queryByText(/tahliye sebebidir/) !== null, "the topic's report", 15_000);

    fireEvent.click(screen.getByText("Sentez Raporu Oluştur"));
    fireEvent.click(screen.getByText("Dilekçe Taslağı Oluştur"));
    expect(toastTitles()).toEqual([
      "Sentez yapılamadı: Belge kaydı bulunamadı.",
      "Önce sentez raporu gerekli: Dilekçe, halüsinasyon olmaması için gerçek kararlara dayanır. En az bir konuyu araştırıp sentez raporunu oluşturun; ardından bu buton aktifleşir.",
    ]);
    expect(server.seen.filter((r) => r.url.startsWith("/document/"))).toEqual([]);
  });

  it("adds and removes topics; a topic removed while its research ran takes its result with it", async () => {
    at();
    const s = useDocumentAnalysisStore.getState;
    const running = s().startTopicResearch(1);
    await waitFor(() => server.seen.some((r) => r.url === "/jobs/search"), "the topic's job", 15_000);
    s().addCustomTopic("  Kira tespiti  ", "hukuk");
    s().removeTopic(1);
    await mem.docs.set("jobs/konu-1", { status: "completed", output: { answer: "cevap", sources: [] } });
    await running;
    expect(s().topics.map((t) => t.baslik)).toEqual(["Temerrüt nedeniyle tahliye", "Kira tespiti"]);
    expect(s().topics[1]).toMatchObject({ arama_sorgusu: "Kira tespiti", aciklama: "Kullanıcı tarafından eklenen konu", oncelik: "cekirdek" });
    expect(s().topicStates.map((t) => t.status)).toEqual(["idle", "idle"]);
    expect(s().selectedTopics).toEqual([true, true]);
  });

  it("with a record the service made itself, builds the synthesis and hands the petition to the editor", async () => {
    at({ docId: "servis-1" });
    useDocumentAnalysisStore.setState({ topicStates: [{ status: "completed", answer: "a", sources: [] }, { status: "idle" }] });
    const s = useDocumentAnalysisStore.getState;
    const synth = s().triggerSynthesis();
    await synth;
    expect(JSON.parse(server.seen.find((r) => r.url === "/document/synthesize")!.body)).toEqual({ doc_id: "servis-1" });
    expect(s()).toMatchObject({ synthesisStatus: "completed", synthesisReport: "## Sonuç\nTahliye mümkündür." });

    const go = vi.fn();
    const petition = s().requestPetition(go);
    await waitFor(() => server.seen.some((r) => r.url === "/document/generate-petition"), "the petition job", 15_000);
    await mem.docs.set("jobs/dilekce-1", { status: "completed", output: { petition_text: "AÇIKLAMALAR\n<script>x</script>", interaction_id: "int-1" } });
    await petition;
    expect(go).toHaveBeenCalledWith("/dashboard/editor");
    expect(sessionStorage.getItem("petition_draft_content")).toContain("&lt;script&gt;");
    expect(sessionStorage.getItem("petition_interaction_id")).toBe("int-1");
  });
});
