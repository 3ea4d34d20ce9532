import { afterEach, describe, expect, it } from "vitest";

import type { SourceRecord } from "../chat";
import { asText, isWebAddress, jobOutcome, projectPath, sourcePointId } from "./previewRecords";
import { cardKind, citationText, firstSentence, sortedPages, sourceCourtLabel, splitLawTitle, statusText } from "./sourceCard";
import { columnWidth, dragWidth, loadWidths, useRightPaneWidths, WIDTHS_KEY } from "./widths";

describe("job outcome in the preview", () => {
  const job = { type: "job", title: "İçtihat Raporu", query: "kira artışı", jobId: "j", url: "/dashboard/search/analysis?jobId=j" };

  it("becomes a report when the output has an answer, even beside results", () => {
    const outcome = jobOutcome(
      {
        status: "completed",
        input: { collection: "hukuk" },
        detailUrl: "/dashboard/search/analysis?id=9",
        output: {
          answer: "Rapor metni",
          results: [{ id: 1 }],
          sources: [
            { id: 5, daire: "3. HD", esas_no: "2020/1" },
            { id: "x", id_str: "17", source_collection: "ceza" },
            { id_str: "abc" },
            { id_str: "0" },
            { id: Number.NaN, id_str: "" },
          ],
        },
      },
      job,
    );
    expect(outcome).toEqual({
      type: "report",
      title: "kira artışı",
      content: "Rapor metni",
      url: "/dashboard/search/analysis?id=9",
      sources: [
        { daire: "3. HD", esas_no: "2020/1", point_id: 5, collection: "hukuk" },
        { daire: "", esas_no: "", point_id: 17, collection: "ceza" },
        { daire: "", esas_no: "", collection: "hukuk" },
        { daire: "", esas_no: "", collection: "hukuk" },
        { daire: "", esas_no: "", collection: "hukuk" },
      ],
    });
  });

  it("lists the first 20 of a result list under the full count", () => {
    const results = Array.from({ length: 35 }, (_, i) => ({ id: i + 1, daire: { bozuk: true }, tarih: 2020, summary: "x".repeat(400) }));
    const outcome = jobOutcome({ status: "completed", output: { results } }, job)!;
    expect(outcome.title).toBe("35 karar bulundu");
    expect(outcome.url).toBe(job.url);
    expect(outcome.cases).toHaveLength(20);
    expect(outcome.cases![0]).toEqual({ point_id: 1, collection: "ceza", daire: "", esas_no: "", karar_no: "", tarih: "2020", summary: "x".repeat(300) });
  });

  it.each([
    [{ status: "failed" }, { type: "generic", title: "kira artışı", content: "Rapor hazırlanırken bir hata oluştu." }],
    [{ status: "processing" }, null],
    [{ status: "completed", output: {} }, { type: "generic", title: "kira artışı", content: "Araştırma tamamlandı. Detaylar için arşive bakın.", url: job.url }],
  ])("%j", (doc, expected) => expect(jobOutcome(doc, job)).toEqual(expected));

  it.each([
    [{ id: 3 }, 3],
    [{ id: "3" }, undefined],
    [{ id_str: " 42 " }, 42],
    [{ id_str: "NaN" }, undefined],
    [{ id_str: "0" }, undefined],
    [{ id_str: { x: 1 } }, undefined],
  ])("source id of %j", (source, id) => expect(sourcePointId(source)).toBe(id));
});

describe("record values and addresses", () => {
  it.each([
    ["metin", "metin"],
    [12, "12"],
    [false, "false"],
    [null, ""],
    [undefined, ""],
    [{ a: 1 }, ""],
    [["a"], ""],
  ])("asText(%j) is %j", (value, text) => expect(asText(value)).toBe(text));

  it.each([
    ["https://dergipark.org.tr/tr/download/article-file/1", true],
    ["HTTP://tez.yok.gov.tr/x", true],
    ["vscode://file/etc/passwd", false],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["/dashboard", false],
    [42, false],
  ])("%s is a web address: %s", (url, ok) => expect(isWebAddress(url)).toBe(ok));

  it("encodes a project id into one path segment", () => {
    expect(projectPath("a/../b?c")).toBe("/dashboard/projects/a%2F..%2Fb%3Fc");
  });
});

describe("source cards", () => {
  it.each([
    [{ daire: "", collection: "hukuk" }, "Karar"],
    [{ daire: "3. Hukuk Dairesi", collection: "hukuk" }, "Yargıtay 3. Hukuk Dairesi"],
    [{ daire: "İstanbul Bölge Adliye Mahkemesi", collection: "hukuk" }, "İstanbul Bölge Adliye Mahkemesi"],
    [{ daire: "YARGITAY 1. CD", collection: "ceza" }, "YARGITAY 1. CD"],
    [{ daire: "5. Daire", collection: "idare" }, "Danıştay 5. Daire"],
    [{ daire: "Genel Kurul", collection: "anayasa" }, "Genel Kurul"],
  ])("court label of %j", (s, label) => expect(sourceCourtLabel(s)).toBe(label));

  it.each([
    ["Kiracının temerrüdü\nKiracı kirayı ödemezse...", "Kiracının temerrüdü", "Kiracı kirayı ödemezse..."],
    ["B. Tahliye davası\nMetin", "Tahliye davası", "Metin"],
    ["IV. Genel hükümler\nMetin", "Genel hükümler", "Metin"],
    ["(1) Kiracı kirayı öder\ndevamı", null, "(1) Kiracı kirayı öder\ndevamı"],
    ["Kiracı kirayı öder.\ndevamı", null, "Kiracı kirayı öder.\ndevamı"],
    ["Tek satır", null, "Tek satır"],
  ])("splits %j", (text, title, body) => expect(splitLawTitle(text)).toEqual({ title, body }));

  it.each([
    ["Kısa. Kiracı kirayı zamanında ödemekle yükümlüdür. Aksi halde", "Kısa. Kiracı kirayı zamanında ödemekle yükümlüdür."],
    ["Kiracı   kirayı\nödemekle yükümlüdür: ayrıca", "Kiracı kirayı ödemekle yükümlüdür:"],
    ["a".repeat(300), "a".repeat(160)],
  ])("first sentence of %j", (text, first) => expect(firstSentence(text)).toBe(first));

  it("reads status, pages and the copied citation", () => {
    const decision: SourceRecord = { key: "hukuk:1", kind: "case", status: "atif", etiket: "emsal", daire: "3. HD", collection: "hukuk", esas_no: "2020/1", tarih: "01.02.2021" };
    expect(statusText(decision)).toBe("atıf taramasında · emsal");
    expect(citationText(decision)).toBe("Yargıtay 3. HD, E. 2020/1, T. 01.02.2021");
    const work: SourceRecord = { key: "doktrin:1", kind: "doktrin", status: "doktrin", sayfalar: [12, "3", 7] };
    expect(sortedPages(work)).toEqual([3, 7, 12]);
    expect(statusText({ ...work, sayfalar: [] })).toBe("okunmadı");
    expect(cardKind({ ...work, url: "https://tez.yok.gov.tr/t.pdf" }).available).toBe(true);
    expect(cardKind({ ...work, url: "vscode://x" }).available).toBe(false);
  });
});

describe("right column widths", () => {
  afterEach(() => {
    localStorage.clear();
    useRightPaneWidths.setState({ widths: {}, dragging: false });
  });

  it("ignores unreadable stored values", () => {
    localStorage.setItem(WIDTHS_KEY, JSON.stringify({ doc: "700", preview: -5, sources: 412.4, other: 1 }));
    expect(loadWidths()).toEqual({ sources: 412 });
    localStorage.setItem(WIDTHS_KEY, "{bozuk");
    expect(loadWidths()).toEqual({});
  });

  it.each([
    ["doc", 1000, undefined, false, 580],
    ["preview", 1000, undefined, false, 460],
    ["sources", 1000, undefined, false, 380],
    ["sources", 1000, undefined, true, 420],
    [null, 1000, undefined, false, 52],
    ["preview", 1000, 700, false, 580], // never above row - 420
    ["preview", 1400, 700, false, 700],
  ] as const)("%s in a %i px row (stored %s)", (mode, row, stored, wide, px) => expect(columnWidth(mode, row, stored, wide)).toBe(px));

  it.each([
    [400, 1000, 900, 580, 500], // dragging left widens
    [400, 1000, 1300, 580, 300], // at least 300
    [400, 1000, 0, 580, 580], // at most row - 420
    [400, 1000, 900, 250, 250], // a narrow row: the upper bound wins
  ])("drag from %i px at x %i to %i (upper %i)", (start, from, to, upper, px) => expect(dragWidth(start, from, to, upper)).toBe(px));

  it("saves only when a drag ends, and a reset forgets the mode", () => {
    const s = useRightPaneWidths.getState();
    s.setDragging(true);
    s.setWidth("preview", 640);
    expect(localStorage.getItem(WIDTHS_KEY)).toBeNull();
    s.setDragging(false);
    expect(JSON.parse(localStorage.getItem(WIDTHS_KEY)!)).toEqual({ preview: 640 });
    s.reset("preview");
    expect(JSON.parse(localStorage.getItem(WIDTHS_KEY)!)).toEqual({});
    expect(useRightPaneWidths.getState().widths).toEqual({});
  });
});
