// The archives' readers over old and odd record shapes, the comparative
// renumbering, relative times and the sentence-calculation table; and the
// archive screen reopening and deleting records (in-memory cloud).
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { MemoryCloud } from "../../cloud/memory";
import { useRouterStore } from "../../services/router";
import { resetAllStores } from "../../stores/registry";
import { settleConfirm, useConfirmStore } from "../../ui/confirm";
import { AuthProvider } from "../auth/AuthProvider";
import { waitFor } from "../chat/testServer";
import { renumberCitations } from "../research/comparative/renumber";
import { comparativeView } from "../research/comparative/ComparativeScreen";
import { signedInCloud } from "../research/testCloud";
import { ArchiveScreen } from "./ArchiveScreen";
import { analysisAge, archiveKind, archiveReading, parseInfaz, readDocumentAnalysis, readSearchRecord, relativeTime } from "./records";

const waitLong = (check: () => boolean, what: string) => waitFor(check, what, 15_000);
const H = 3_600_000;

describe("comparative citations", () => {
  it.each([
    ["German 2 after three Turkish sources", "Bkz. 【2_DE】 ve 【1_TR】.", 3, "Bkz. 【5】 ve 【1】."],
    ["the passage is kept", "【1_DE:Notwehr ist erlaubt】", 4, "【5:Notwehr ist erlaubt】"],
    ["no Turkish sources", "【1_DE】【2_DE】", 0, "【1】【2】"],
    ["plain markers and other brackets stay", "【3】 【x_DE】 [1_DE]", 2, "【3】 【x_DE】 [1_DE]"],
    ["past the sources the number still moves (the renderer drops it)", "【99_DE】", 3, "【102】"],
    ["an unclosed marker is left", "【1_DE", 3, "【1_DE"],
  ])("%s", (_, text, turkish, expected) => {
    expect(renumberCitations(text, turkish)).toBe(expected);
  });

  it("lists Turkish decisions first and numbers German citations after them", () => {
    const sources = [{ id: 1, daire: "1. StS", esas_no: "1 StR 1/20", source_collection: "bgh_straf" }, { id: 2, daire: "1. Ceza Dairesi", esas_no: "2020/1" }, { id: 3, daire: "4. Ceza Dairesi", esas_no: "2021/2" }].map((r) => readSearchRecord({ sources: [r] }).sources[0]);
    const v = comparativeView(sources, "【1_DE】 【2_TR】", true);
    expect(v.ordered.map((d) => d.id)).toEqual(["2", "3", "1"]);
    expect(v.groups.map((g) => `${g.label}:${g.start}`)).toEqual(["Türk Kararları:1", "Alman Kararları:3"]);
    expect(v.content).toBe("【3】 【2】");
    expect(comparativeView(sources, "【1_DE】", false).content).toBe("【1_DE】");
  });
});

describe("record readers", () => {
  it.each([
    ["an empty record", {}, { query: "", resultCount: 0, sources: [], articles: [], caseAnalyses: {}, createdAt: null, projectId: null }],
    ["fields of other types", { query: 12, resultCount: "7", sources: "x", articles: [null, "a", { title: "T" }], caseAnalyses: ["a"], projectId: 5, createdAt: "dün" }, { query: "12", resultCount: 0, sources: [], articles: [{ title: "T" }], caseAnalyses: {}, projectId: null, createdAt: null }],
    ["an old record with collections and a seconds time", { collections: ["hukuk"], sources: [{ id: 4 }, 7], createdAt: { seconds: 10 } }, { collection: "hukuk", resultCount: 2, createdAt: 10_000 }],
    ["analyses keyed with path characters", { caseAnalyses: { "../x/y": { ozet: "ö" }, bad: "text" } }, { caseAnalyses: { "../x/y": { ozet: "ö" } } }],
  ])("%s", (_, raw, expected) => {
    expect(readSearchRecord(raw)).toMatchObject(expected);
  });

  it("reads a decision item whatever its fields hold", () => {
    const d = readSearchRecord({ sources: [{ id: 7, daire: null, yil: "2019", maddeler: ["1", 2] }] }).sources[0];
    expect(d).toMatchObject({ id: "7", daire: "Bilinmiyor", yil: 2019, maddeler: ["1"], esas_no: "" });
  });

  it("counts a document analysis's topics, reports and doctrine", () => {
    expect(readDocumentAnalysis({ id: "a", userIntent: "Kira", topics: [{ reportAnswer: "r" }, { literatureAnswer: " " }, { reportAnswer: "r", literatureAnswer: "l" }, "x"], synthesisReport: "s" })).toMatchObject({ title: "Kira", topics: 4, reports: 2, doctrine: 1, synthesis: true });
    expect(readDocumentAnalysis({ topics: "none" })).toMatchObject({ title: "", topics: 0, synthesis: false, createdAt: null });
  });

  it("shows the first kind for a type not in the table", () => {
    expect(archiveKind("bilinmeyen").title).toBe("Karar Listelerim");
    expect(archiveKind("comparative-analysis").title).toBe("Karşılaştırmalı Analizlerim");
  });
});

describe("times", () => {
  const now = Date.UTC(2026, 5, 20, 12);
  it.each([
    [10 * 60_000, "Az önce"],
    [23 * H, "23 saat önce"],
    [30 * H, "Dün"],
    [3 * 24 * H, "3 gün önce"],
    [8 * 24 * H, new Date(now - 8 * 24 * H).toLocaleDateString("tr-TR", { day: "numeric", month: "short", year: "numeric" })],
  ])("%i ms ago reads %s", (ago, text) => expect(relativeTime(now - ago, now)).toBe(text));

  it.each([
    [30_000, "Az önce"],
    [5 * 60_000, "5 dk önce"],
    [3 * H, "3 saat önce"],
    [2 * 24 * H, "2 gün önce"],
    [15 * 24 * H, "2 hafta önce"],
  ])("a document analysis %i ms old reads %s", (ago, text) => expect(analysisAge(now - ago, now)).toBe(text));
});

describe("sentence calculations and further reading", () => {
  it("takes the prison-term row as the main one and leaves the rest of the text", () => {
    const text = "Giriş.\n\n### Sonuç Tablosu\n\n| Kalem | Değer |\n|---|---|\n| **Toplam ceza** | 10 yıl |\n| Cezaevinde kalınacak süre | **4 yıl 2 ay** |\n| Denetimli serbestlik | 1 yıl |\n\nNot: tahmindir.";
    const r = parseInfaz(text);
    expect(r.main).toEqual({ label: "Cezaevinde kalınacak süre", value: "4 yıl 2 ay" });
    expect(r.rows).toEqual([{ label: "Toplam ceza", value: "10 yıl" }, { label: "Denetimli serbestlik", value: "1 yıl" }]);
    expect(r.rest).toBe("Giriş.\n\n\nNot: tahmindir.");
    expect(parseInfaz("## Sonuç Tablosu\n| A | B |\n|--|--|\n| x | 1 |\n| y | 2 |").main).toEqual({ label: "y", value: "2" });
  });

  it.each(["Sadece metin.", "## Sonuç Tablosu\n\nTablo yok.", "# Sonuç Tablosu\n| Başlık | Değer |\n|---|---|"])("without a table only the text shows: %s", (text) => {
    expect(parseInfaz(text)).toEqual({ rows: [], main: null, rest: text });
  });

  it("lists further reading lines longer than ten characters with their notes, ten at most", () => {
    const lines = Array.from({ length: 12 }, (_, i) => `${i + 1}. Yazar ${i}, Kitap ${i} [Önemli eser ${i}]`);
    const r = archiveReading(`Metin\n\n## İleri Okuma\n- kısa\n${lines.join("\n")}\n\n## Son`);
    expect(r).toHaveLength(10);
    expect(r[0]).toEqual({ citation: "Yazar 0, Kitap 0", note: "Önemli eser 0" });
    expect(archiveReading("Metin")).toEqual([]);
  });
});

describe("the archive screen", () => {
  let mem: MemoryCloud;
  beforeEach(async () => {
    mem = await signedInCloud();
  });
  afterEach(() => {
    cleanup();
    resetAllStores();
  });

  it("opens the record named in the route once the list arrives, goes back, and deletes after confirmation", async () => {
    useRouterStore.getState().navigate("/dashboard/reports/decision-analysis?id=r2");
    await act(async () => {
      await mem.docs.set("users/u1/searches/r1", { mode: "decision-analysis", query: "Eski kayıt", createdAt: new Date(), sources: "bozuk", resultContent: 5 });
      await mem.docs.set("users/u1/searches/r2", { mode: "decision-analysis", query: "Kira tespiti", createdAt: new Date(), resultContent: "Doktrin <script>alert(1)</script>\n<!-- KARAR_ANALIZI -->\nİçtihat kısmı", sources: [{ id: 1, daire: "3. Hukuk Dairesi", esas_no: "2020/1" }] });
      await mem.docs.set("users/u1/searches/r3", { mode: "decision-search", query: "Başka tür", createdAt: new Date() });
    });
    const { container } = render(<AuthProvider><ArchiveScreen type="decision-analysis" /></AuthProvider>);
    await waitLong(() => container.querySelector("[data-report-result]") !== null, "the record named in the route");
    expect(container.querySelector("h1")?.textContent).toBe("Kira tespiti");
    expect([...container.querySelectorAll('[role="tab"]')].map((t) => t.textContent)).toEqual(["İçtihat Raporu", "Doktrin"]);
    expect(container.querySelector("script")).toBeNull();
    fireEvent.click(container.querySelector('[aria-label="Geri"]')!);
    await waitLong(() => container.querySelectorAll("[data-archive-row]").length === 2, "the list of this kind");
    // The older record with broken fields opens too.
    fireEvent.click(container.querySelector("[data-archive-row] button")!);
    await waitLong(() => container.querySelector("[data-report-result]") !== null, "the old record");
    fireEvent.click(container.querySelector('[aria-label="Geri"]')!);
    await waitLong(() => container.querySelectorAll("[data-archive-row]").length === 2, "the list again");
    fireEvent.click(container.querySelectorAll('[data-archive-row] [aria-label="Sil"]')[0]);
    expect(useConfirmStore.getState().pending?.request.message).toBe("Bu aramayı silmek istediğinize emin misiniz?");
    act(() => settleConfirm(true));
    await waitLong(() => container.querySelectorAll("[data-archive-row]").length === 1, "the deleted record gone");
    expect((await mem.docs.get("users/u1/searches/r3")).exists).toBe(true);
  }, 60_000);

  it("shows the empty archive with its link, and an id not in the list opens nothing", async () => {
    useRouterStore.getState().navigate("/dashboard/reports/x?id=missing");
    const { container } = render(<AuthProvider><ArchiveScreen type="x" /></AuthProvider>);
    await waitLong(() => container.querySelector("[data-archive-empty]") !== null, "the empty archive");
    expect(container.textContent).toContain("Karar Listelerim");
    expect(container.querySelector("a")?.getAttribute("href")).toBe("/dashboard/search/decision");
  });
});
