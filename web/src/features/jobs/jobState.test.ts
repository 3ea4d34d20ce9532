import { describe, expect, it } from "vitest";

import { MemoryTimestamp } from "../../cloud/memory";
import { elapsedText, jobCardState, jobReportUrl, phaseText, progressRatio, timeMillis } from "./jobState";

describe("progress of a job card", () => {
  it.each([
    // durum, stage, stages, elapsed s, expected s, ratio
    ["hazir", 4, 4, 0, 150, 1],
    ["bekliyor", -1, 4, 500, 150, 0.04],
    ["basarisiz", 2, 4, 500, 150, 0.04],
    ["calisiyor", 0, 4, 0, 150, 0.06], // never below 6 %
    ["calisiyor", -1, 4, 1, 150, 0.06], // an unknown stage counts as stage 0
    ["calisiyor", 0, 4, 150, 150, 0.22], // time cannot pass the next stage's share, less 3 %
    ["calisiyor", 2, 4, 10, 150, 0.5], // the stage's lower bound
    ["calisiyor", 3, 4, 60, 150, 0.75],
    ["calisiyor", 3, 4, 10_000, 150, 0.97], // time alone stops at 97 %
    ["calisiyor", 1, 5, 210, 420, 0.37],
  ] as const)("%s at stage %i of %i after %i s (of %i) shows %f", (durum, stage, n, elapsed, expected, ratio) => {
    expect(progressRatio(durum, stage, n, elapsed, expected)).toBeCloseTo(ratio, 5);
  });

  it.each([
    ["", 0.1, "Araştırma hazırlanıyor"],
    ["", 0.3, "Kaynaklar inceleniyor"],
    ["", 0.75, "Rapor yazılıyor"],
    ["Sıraya alındı", 0.9, "Sıraya alındı"],
  ])("phase text %#", (set, ratio, shown) => expect(phaseText(set, ratio)).toBe(shown));
});

describe("elapsed time text", () => {
  it.each([
    [0, false, "0 sn"],
    [59, false, "59 sn"],
    [59.9, false, "59 sn"],
    [61, false, "1 dk 01 sn"],
    [3599, false, "59 dk 59 sn"],
    [3725, false, "1 sa 02 dk"],
    [61, true, "1 dk 01 sn sürdü"],
  ])("%f s (finished %s) reads %s", (s, done, shown) => expect(elapsedText(s, done)).toBe(shown));
});

describe("job times", () => {
  const ms = Date.UTC(2026, 0, 2, 3, 4, 5);
  it.each([
    ["ms", ms, ms],
    ["ISO", "2026-01-02T03:04:05.000Z", ms],
    ["ISO with an offset", "2026-01-02T06:04:05+03:00", ms],
    ["database time stamp", new MemoryTimestamp(ms), ms],
    ["{seconds}", { seconds: ms / 1000, nanoseconds: 0 }, ms],
    ["unreadable text", "dün", null],
    ["null", null, null],
    ["NaN", Number.NaN, null],
  ])("%s", (_name, value, expected) => expect(timeMillis(value)).toBe(expected));
});

describe("card state from the job record", () => {
  it.each([
    ["report", "/dashboard/search/analysis?jobId=a%2Fb"],
    ["academic", "/dashboard/search/analysis?jobId=a%2Fb"],
    ["bgh_report", "/dashboard/search/analysis?jobId=a%2Fb"],
    ["list", "/dashboard/search/decision?jobId=a%2Fb"],
    ["comparative", "/dashboard/search/comparative?jobId=a%2Fb"],
    ["literature", "/dashboard/search/article?jobId=a%2Fb"],
    ["toString", "/dashboard/search/analysis?jobId=a%2Fb"],
  ])("mode %s opens %s", (mode, url) => expect(jobReportUrl(mode, "a/b")).toBe(url));

  it("reads label, stage table, source count and the stored report address", () => {
    const state = jobCardState(
      {
        status: "completed",
        input: { mode: "report", engine: "ileri" },
        output: { sources: [{}, {}, {}] },
        createdAt: "2026-01-02T03:04:05Z",
        completedAt: { seconds: Date.UTC(2026, 0, 2, 3, 4, 5) / 1000 + 61 },
        detailUrl: "/dashboard/search/analysis?id=7",
        kisaOzet: "Özet",
        searchId: "s-1",
      },
      "j1",
      { konu: "kira" },
    );
    expect(state).toMatchObject({
      etiket: "İleri düzey rapor",
      durum: "hazir",
      aktifAsama: 5,
      expectedSeconds: 420,
      kaynakSayisi: 3,
      url: "/dashboard/search/analysis?id=7",
      konu: "kira",
      searchId: "s-1",
    });
    expect((state.bitis! - state.baslangic!) / 1000).toBe(61);
  });

  it("waits with the fallback label, runs the standard table, and ends without results or failed", () => {
    expect(jobCardState(null, "j", { yedekEtiket: "Doktrin Analizi" })).toMatchObject({ etiket: "Doktrin Analizi", durum: "bekliyor", durumMetni: "Sıraya alındı" });
    expect(jobCardState(null, "j", { timedOut: true }).durum).toBe("baslatilamadi");
    expect(jobCardState({ status: "processing", progress: { stage: "rerank" } }, "j")).toMatchObject({ durum: "calisiyor", aktifAsama: 2, expectedSeconds: 150 });
    expect(jobCardState({ status: "processing", mode: "literature", progress: { asama: "gizli" } }, "j")).toMatchObject({ aktifAsama: 0, expectedSeconds: 420, etiket: "Doktrin Analizi" });
    expect(jobCardState({ status: "completed", noResults: true }, "j").durum).toBe("sonucsuz");
    expect(jobCardState({ status: "failed" }, "j").durum).toBe("basarisiz");
    // The document's own topic wins over the proposal's.
    expect(jobCardState({ status: "pending", input: { query: "kendi konusu" } }, "j", { konu: "öneri" }).konu).toBe("");
  });
});
