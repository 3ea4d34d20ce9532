// The document research's analysis on the in-memory cloud and a backend on
// 127.0.0.1: uploads, the case-file record, and the bad inputs.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { MemoryCloud } from "../../cloud/memory";
import { useToastStore } from "../../ui/toasts";
import { startTestServer, type TestServer } from "../chat/testServer";
import { signedInCloud } from "../research/testCloud";
import { estimatePages, takeFiles } from "../casefile/files";
import { useDocumentAnalysisStore } from "./store";

let mem: MemoryCloud;
let server: TestServer;
const texts = { type: (n: string) => `tür ${n}`, size: (n: string) => `boyut ${n}` };
const file = (name: string, size: number, type = "application/pdf") => new File([new Uint8Array(size)], name, { type });

beforeEach(async () => {
  mem = await signedInCloud();
  server = await startTestServer();
  useDocumentAnalysisStore.getState().reset();
  useToastStore.setState({ toasts: [] });
});
afterEach(() => server.close());

describe("taking files", () => {
  it.each([
    ["twelve into an empty list", Array.from({ length: 12 }, (_, i) => file(`d${i}.pdf`, 10)), 0, 10, "En fazla 10 dosya yüklenebilir. 12 dosya seçtiniz, ilk 10 tanesi eklendi."],
    ["one into a full list", [file("a.pdf", 10)], 10, 0, "En fazla 10 dosya yüklenebilir."],
    ["a 200 MB file beside a good one", [file("buyuk.pdf", 200 * 1024 * 1024), file("a.pdf", 10)], 0, 1, "boyut buyuk.pdf"],
    ["an empty file", [file("bos.pdf", 0)], 0, 0, "bos.pdf okunamadı"],
    ["a text file", [file("not.txt", 5, "text/plain")], 0, 0, "tür not.txt"],
    ["a UDF by its name", [file("dilekce.UDF", 5, "")], 0, 1, null],
  ])("%s", (_, files, held, kept, alert) => {
    const t = takeFiles(files, held, texts);
    expect([t.accepted.length, t.alert]).toEqual([kept, alert]);
  });

  it("estimates pages", () => {
    expect(estimatePages("application/pdf", 3_000_000, "no markers")).toBe(60);
    expect(estimatePages("application/pdf", 10, "<< /Type /Page >> << /Type  /Page>> /Type /Pages")).toBe(2);
    expect(estimatePages("application/x-udf", 7000)).toBe(3);
  });
});

describe("analysis", () => {
  const output = { belge_ozeti: "Özet", arastirma_konulari: [{ baslik: "A", oncelik: "cekirdek" }, { baslik: "B" }] };
  const serve = (quota: number) =>
    server.handle((req, res) => {
      res.setHeader("content-type", "application/json");
      if (req.url.startsWith("/project/documents/quota")) {
        res.statusCode = quota;
        return res.end(JSON.stringify({ canUpload: true, remainingCount: 1, remainingBytes: 100 }));
      }
      res.end(JSON.stringify({ job_id: "analiz-1" }));
    });

  it("without a quota keeps every file temporary, writes the record and tells nothing", async () => {
    serve(500);
    const run = useDocumentAnalysisStore.getState().analyzeFiles(
      [{ file: file("a.pdf", 10), name: "a.pdf", mime: "application/pdf", pages: 1 }, { file: file("b.png", 10, "image/png"), name: "b.png", mime: "image/png", pages: 1 }],
      "Tahliye",
      null,
    );
    await vi.waitFor(() => expect(server.seen.some((r) => r.url === "/document/analyze-job")).toBe(true));
    await mem.docs.set("jobs/analiz-1", { status: "completed", output });
    await run;
    const s = useDocumentAnalysisStore.getState();
    expect(s.overallStatus).toBe("topics");
    const rec = (await mem.docs.get(`users/u1/document-analyses/${s._firestoreDocId}`)).data!;
    expect(rec.fileUrls).toEqual([`documents/u1/${s._firestoreDocId}/file_0.pdf`, `documents/u1/${s._firestoreDocId}/file_1.png`]);
    expect(rec).toMatchObject({ belgeSaklaniyor: false, belge_turu: "Belirsiz", topics: [{ baslik: "A", oncelik: "cekirdek" }, { baslik: "B", oncelik: "destekleyici" }] });
    expect(useToastStore.getState().toasts).toEqual([]);
  });

  it("an upload failing midway ends in the error with nothing sent for analysis", async () => {
    serve(500);
    vi.spyOn(mem.storage, "upload").mockResolvedValueOnce().mockRejectedValueOnce(new Error("Yükleme kesildi"));
    await useDocumentAnalysisStore.getState().analyzeFiles(
      [{ file: file("a.pdf", 10), name: "a.pdf", mime: "application/pdf", pages: 1 }, { file: file("b.pdf", 10), name: "b.pdf", mime: "application/pdf", pages: 1 }],
      "Tahliye",
      null,
    );
    expect(useDocumentAnalysisStore.getState()).toMatchObject({ overallStatus: "error", error: "Yükleme kesildi" });
    expect(useToastStore.getState().toasts[0]).toMatchObject({ title: "Belge analizi hatası" });
    expect(server.seen.some((r) => r.url === "/document/analyze-job")).toBe(false);
  });

  it("a failed job shows its message, and one ending after a reset changes nothing", async () => {
    serve(500);
    const failing = useDocumentAnalysisStore.getState().analyzeFiles([], "Tahliye", null);
    await vi.waitFor(() => expect(server.seen.some((r) => r.url === "/document/analyze-job")).toBe(true));
    await mem.docs.set("jobs/analiz-1", { status: "failed", error: { message: "Belge okunamadı" } });
    await failing;
    expect(useDocumentAnalysisStore.getState().error).toBe("Belge okunamadı");

    await mem.docs.set("jobs/analiz-1", { status: "processing" });
    const late = useDocumentAnalysisStore.getState().analyzeFiles([], "Tahliye", null);
    await vi.waitFor(() => expect(server.seen.filter((r) => r.url === "/document/analyze-job")).toHaveLength(2));
    useDocumentAnalysisStore.getState().reset();
    await mem.docs.set("jobs/analiz-1", { status: "completed", output });
    await late;
    expect(useDocumentAnalysisStore.getState().overallStatus).toBe("idle");
  });
});
