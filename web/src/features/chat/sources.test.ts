import { describe, expect, it } from "vitest";

import {
  collectConversationSources,
  collectMessageSources,
  courtShortCode,
  doctrineReference,
  parseDoctrineKunye,
  sourceLabel,
  type SourceRecord,
} from "./sources";
import type { ChatMessageRecord, ToolCallRecord } from "./types";

const call = (name: string, preview: ToolCallRecord["preview"], hidden = false): ToolCallRecord => ({
  name,
  args: {},
  result_summary: "",
  preview,
  hidden,
});

const toolCalls: ToolCallRecord[] = [
  call("search_cases", {
    type: "cases",
    cases: [
      { point_id: 1, collection: "hukuk", esas_no: "2019/10", summary: "özet bir", daire: "" },
      { point_id: 2, collection: "hukuk", esas_no: "2020/20", summary: "özet iki" },
    ],
  }),
  call("find_citing_cases", {
    type: "cases",
    cases: [{ point_id: 3, collection: "ceza", karar_no: "2021/30", summary: "[bozma] atıf metni" }],
  }),
  call("read_case", { type: "case_detail", point_id: 1, collection: "hukuk", daire: "3. HD", karar_no: "2019/11" }),
  call("doktrin_sayfa", {
    type: "doktrin",
    okundu: true,
    items: [
      { eser_id: "e1", kunye: "Ali Kaya, Kira, Ankara", sayfa: 5 },
      { eser_id: "e1", kunye: "Ali Kaya, Kira Hukuku, Ankara", sayfa: 7, url: "https://x.example/e1" },
      { eser_id: "e1", kunye: "Ali Kaya, Kira Hukuku, Ankara", sayfa: 5 },
      { eser_id: "e2", kunye: "Veli Demir, Eser, Yer" },
    ],
  }),
  call("search_mevzuat", { type: "mevzuat_madde", kisaltma: "TBK", madde_no: "344", content: "x".repeat(300) }),
  call("read_case", { type: "case_detail", point_id: 9, collection: "idare" }, true),
  call("get_projects", undefined),
];

const message = (content: string): ChatMessageRecord => ({ id: "m", role: "assistant", content, toolCalls });

describe("collectMessageSources", () => {
  it("orders cited sources by position, numbers the decisions, then the rest by rank", () => {
    const sources = collectMessageSources(message("TBK m. 344 ve Kaya'ya göre; 2021 / 30 K. sonra 2019/11 kararı."));
    expect(sources.map((s) => [s.key, s.cited ?? false, s.num])).toEqual([
      ["law:TBK:344", true, undefined],
      ["doktrin:e1", true, undefined],
      ["ceza:3", true, 1],
      ["hukuk:1", true, 2],
      ["hukuk:2", false, undefined],
      ["doktrin:e2", false, undefined],
    ]);
  });

  it("lists everything unmarked, read decisions first, when the text names no source", () => {
    const sources = collectMessageSources(message("Genel bir yanıt."));
    expect(sources.map((s) => [s.key, s.status])).toEqual([
      ["hukuk:1", "okundu"],
      ["ceza:3", "atif"],
      ["hukuk:2", "ozet"],
      ["doktrin:e1", "doktrin"],
      ["doktrin:e2", "doktrin"],
      ["law:TBK:344", "kanun"],
    ]);
    expect(sources.every((s) => s.cited === undefined && s.num === undefined)).toBe(true);
  });

  it("merges a decision seen twice: the read record wins, the snippet stays the first one's", () => {
    const merged = collectMessageSources(message("")).find((s) => s.key === "hukuk:1")!;
    expect(merged).toMatchObject({ status: "okundu", daire: "3. HD", esas_no: "2019/10", karar_no: "2019/11", snippet: "özet bir" });
  });

  it("cuts a citing label off the summary and extends a work with later pages and address", () => {
    const sources = collectMessageSources(message(""));
    expect(sources.find((s) => s.key === "ceza:3")).toMatchObject({ etiket: "bozma", snippet: "atıf metni" });
    expect(sources.find((s) => s.key === "doktrin:e1")).toMatchObject({ kunye: "Ali Kaya, Kira Hukuku, Ankara", sayfalar: [5, 7], url: "https://x.example/e1" });
    expect(sources.find((s) => s.key === "law:TBK:344")?.snippet).toHaveLength(280);
  });

  it.each([
    ["TBK madde 344", true],
    ["tbk md. 344", true],
    ["TBK 3440", false],
  ])("finds the article in %s: %s", (content, cited) => {
    expect(collectMessageSources(message(content)).find((s) => s.kind === "law")?.cited ?? false).toBe(cited);
  });

  it("collects a conversation's sources once, newest answer first, without numbers", () => {
    const older: ChatMessageRecord = {
      id: "a",
      role: "assistant",
      content: "2050/1",
      toolCalls: [call("read_case", { type: "case_detail", point_id: 5, collection: "ceza", esas_no: "2050/1" })],
    };
    const newer: ChatMessageRecord = {
      id: "b",
      role: "assistant",
      content: "2050/1",
      toolCalls: [call("read_case", { type: "case_detail", point_id: 5, collection: "ceza", esas_no: "2050/1" }), ...older.toolCalls!],
    };
    const sources = collectConversationSources([older, { id: "u", role: "user", content: "" }, newer]);
    expect(sources.map((s) => s.key)).toEqual(["ceza:5"]);
    expect(sources[0].num).toBeUndefined();
  });
});

describe("labels", () => {
  it.each<[Partial<SourceRecord>, string]>([
    [{ kind: "law", kisaltma: "TBK", madde_no: "344" }, "TBK m. 344"],
    [{ kind: "doktrin", kunye: "Kaya, Eser" }, "Kaya, Eser"],
    [{ kind: "doktrin" }, "Eser"],
    [{ kind: "case", daire: "3. HD", esas_no: "2019/1", karar_no: "2020/2", tarih: "2020" }, "3. HD · E. 2019/1, K. 2020/2"],
    [{ kind: "case" }, "Karar"],
  ])("sourceLabel %j", (source, label) => expect(sourceLabel(source as SourceRecord)).toBe(label));

  it.each([
    [{ collection: "anayasa" }, "AYM"],
    [{ collection: "aihm" }, "AİHM"],
    [{ collection: "uyusmazlik" }, "UYM"],
    [{ collection: "bgh_zivil" }, "BGH"],
    [{ collection: "regulatory" }, "KRL"],
    [{ collection: "ceza", daire: "Ceza Genel Kurulu" }, "CGK"],
    [{ collection: "hukuk", daire: "HUKUK GENEL KURULU" }, "HGK"],
    [{ collection: "hukuk", daire: "Büyük Genel Kurul" }, "BGK"],
    [{ collection: "idare", daire: "10. Daire" }, "10. D"],
    [{ collection: "ceza", daire: "4. Ceza Dairesi" }, "4. CD"],
    [{ collection: "hukuk", daire: "3. Hukuk Dairesi" }, "3. HD"],
    [{ collection: "idare", daire: "İdari Dava Daireleri" }, "DAN"],
    [{ collection: "hukuk" }, "K"],
  ])("courtShortCode %j -> %s", (source, code) => expect(courtShortCode(source)).toBe(code));
});

describe("doctrine references", () => {
  it.each([
    ["Kaya, Kira", null],
    [
      "Ali Kaya, Kira Hukuku, Yasal Dergi, 2019",
      { yazar: "Ali Kaya", baslik: "Kira Hukuku", kaynak: "Yasal Dergi", tur: "makale", tezTuru: undefined, yil: "2019" },
    ],
    ["Ali Kaya, Kira, 2019", null],
    [
      "KAYA, Ali Rıza, Kira\\nHukuku,   Bir Alt Başlık, Ankara Üniversitesi (Yüksek Lisans Tezi)",
      { yazar: "Ali Rıza KAYA", baslik: "Kira Hukuku, Bir Alt Başlık", kaynak: "Ankara Üniversitesi", tur: "tez", tezTuru: "Yüksek Lisans Tezi", yil: undefined },
    ],
    ["Kaya, genel bakış, Dergi", { yazar: "Kaya", baslik: "genel bakış", kaynak: "Dergi", tur: "makale", tezTuru: undefined, yil: undefined }],
  ])("parseDoctrineKunye %s", (line, parsed) => expect(parseDoctrineKunye(line)).toEqual(parsed));

  it("prefers the structured reference when it has a title", () => {
    const source = {
      key: "doktrin:1",
      kind: "doktrin",
      status: "doktrin",
      kunye: "X, Y, Z",
      alan: { yazarlar: ["A", "B"], baslik: "Eser", kaynak: "Dergi", tur: "tez", tez_turu: "Doktora", yil: 2020 },
    } satisfies SourceRecord;
    expect(doctrineReference(source)).toEqual({ yazar: "A, B", baslik: "Eser", kaynak: "Dergi", tur: "tez", tezTuru: "Doktora", yil: "2020" });
    expect(doctrineReference({ ...source, alan: {} })).toMatchObject({ yazar: "X", baslik: "Y", kaynak: "Z" });
  });
});
