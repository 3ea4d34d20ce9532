import { describe, expect, it } from "vitest";

import { extractCitationChips, shortCitation, splitAdvancedReport } from "./advancedReport";
import { parseDiagramJson, repairJson } from "./diagramJson";
import { splitPrecedent } from "./precedent";

describe("shortCitation", () => {
  it.each([
    ["Yargıtay Ceza Genel Kurulu, E. 2019/1, K. 2020/5", "CGK 2020/5"],
    ["İstanbul Bölge Adliye Mahkemesi 3. Hukuk Dairesi, E. 2021/7", "BAM 3. HD E.2021/7"],
    ["Danıştay 5. Daire, E. 2018/3", "Danıştay 5. D E.2018/3"],
    ["Yargıtay 12. Ceza Dairesi, K. 2020 / 44", "12. CD 2020/44"],
    ["Anayasa Mahkemesi, B. No: 2016/12345", "AYM B.2016/12345"],
    ["AİHM, X/Türkiye, 12345/08", "AİHM 12345/08"],
    ["Bilirkişi Raporu (2015)", "Bilirkişi Raporu 2015"],
  ])("%s", (text, want) => expect(shortCitation(text)).toBe(want));
});

describe("extractCitationChips", () => {
  it("turns a dated citation before a bare marker into a chip and leaves others", () => {
    const { text, chips } = extractCitationChips("Bak (Yargıtay 3. HD, E. 2019/7) 【2】 ve (kısa metin) 【3】 ile (Yılmaz, s. 4)【4:x】.");
    expect(text).toBe('Bak <span class="kchip" data-k="0"></span> ve (kısa metin) 【3】 ile (Yılmaz, s. 4)【4:x】.');
    expect(chips).toEqual([{ kunye: "Yargıtay 3. HD, E. 2019/7", kisa: "Yargıtay 3. E.2019/7", no: 2 }]);
  });
});

describe("splitAdvancedReport", () => {
  it("reads the fixed layout", () => {
    const text = [
      "# İÇTİHAT ANALİZ RAPORU",
      "Giriş satırı.",
      "## 1. **Kısa Cevap**",
      "**Öz yanıt** ve devamı.",
      "## 2) Ayrışan Kararlar",
      "### A. İlk  görüş",
      "**Kural:** Birinci kural.",
      "devam satırı",
      "**Uygulama notu.** İkinci.",
      "**Diğer:** üçüncü",
      "### 2) Sonraki",
      "## Mevzuat",
      "madde metni",
      "## Uygulama Notları",
    ].join("\n");
    expect(splitAdvancedReport(text)).toEqual({
      intro: "Giriş satırı.",
      sections: [
        { no: "1", baslik: "Kısa Cevap", tur: "kisa", on: '<span class="ir-lead">Öz yanıt</span> ve devamı.\n', altlar: [] },
        {
          no: "2",
          baslik: "Ayrışan Kararlar",
          tur: "karsi",
          on: "",
          altlar: [
            {
              harf: "A",
              baslik: "İlk görüş",
              satirlar: [
                '<span class="ir-etiket ir-etiket-kural">Kural</span> Birinci kural.\ndevam satırı',
                '<span class="ir-etiket ir-etiket-uyg">Uygulama notu</span> İkinci.',
                '<span class="ir-etiket ir-etiket-diger">Diğer</span> üçüncü',
              ],
            },
            { harf: "2", baslik: "Sonraki", satirlar: [] },
          ],
        },
        { no: "", baslik: "Mevzuat", tur: "mev", on: "madde metni\n", altlar: [] },
        { no: "", baslik: "Uygulama Notları", tur: "not", on: "", altlar: [] },
      ],
    });
  });
});

describe("repairJson and parseDiagramJson", () => {
  it.each([
    ['{"rows": [["a"], ["b"]}', '{"rows": [["a"], ["b"]]}'],
    ['{"headers": ["a", "b"', '{"headers": ["a", "b"]}'],
    ['{"t": "}{[", "rows": [1', '{"t": "}{[", "rows": [1]}'],
    ['{"a": 1}}', '{"a": 1}}'],
  ])("repairJson(%j)", (input, want) => expect(repairJson(input)).toBe(want));

  it.each([
    ['{"headers": ["a"], "rows": [["1"]]}', { headers: ["a"], rows: [["1"]] }],
    ['Tablo:\n```json\n{"nodes": [{"id": 1}]}\n```', { nodes: [{ id: 1 }] }],
    ['{"rows": [{"condition": "x"}', { rows: [{ condition: "x" }] }],
    ['{"title": "only"}', null],
    ["alert(1)", null],
    ["[1, 2]", null],
  ])("parseDiagramJson(%j)", (input, want) => expect(parseDiagramJson(input)).toEqual(want));
});

describe("splitPrecedent", () => {
  it.each([
    ["> **EMSAL DAYANAĞI: kısmen – fark var **\n\nGövde", "KISMEN", "fark var", "Gövde"],
    ["\n  `EMSAL DAYANAĞI: Dolaylı`\nGövde", "DOLAYLI", "", "Gövde"],
    ["Başka bir ilk satır\nEMSAL DAYANAĞI: KISMEN", null, "", "Başka bir ilk satır\nEMSAL DAYANAĞI: KISMEN"],
  ])("%j", (content, level, reason, body) => expect(splitPrecedent(content, false)).toEqual({ level, reason, body }));
});
