import { describe, expect, it } from "vitest";

import { parseCaseText, sentenceAround, sentenceGroups } from "./caseText";

describe("parseCaseText", () => {
  it("reads the title, header rows with continuations, sections and the verdict", () => {
    const text = [
      "3. Hukuk Dairesi 2019/1234 E. , 2020/55 K.",
      '"İçtihat Metni"',
      "MAHKEMESİ : Asliye Hukuk",
      "DAVACI : Ali Veli",
      "vekili Av. Ayşe",
      "",
      "I. DAVA",
      "Davacı dava dilekçesinde alacak istemiştir.",
      "",
      "Bozulmasına oybirliğiyle karar verildi.",
      "",
      "Son not.",
    ].join("\n");
    expect(parseCaseText(text)).toEqual([
      { tur: "baslik", metin: "3. Hukuk Dairesi 2019/1234 E. , 2020/55 K." },
      { tur: "kunye", satirlar: [{ etiket: "MAHKEMESİ", deger: "Asliye Hukuk" }, { etiket: "DAVACI", deger: "Ali Veli vekili Av. Ayşe" }] },
      { tur: "bolum", no: "I.", metin: "DAVA" },
      { tur: "paragraf", metin: "Davacı dava dilekçesinde alacak istemiştir.", hukum: false },
      { tur: "paragraf", metin: "Bozulmasına oybirliğiyle karar verildi.", hukum: true },
      { tur: "paragraf", metin: "Son not.", hukum: false },
    ]);
  });

  it.each([
    ["KARAR", ["a".repeat(401), "KARAR : Onanmasına"], ["a".repeat(401), "KARAR : Onanmasına"]],
    ["GEREKÇE", ["a".repeat(401) + "\nGEREKÇE : uzun"], ["a".repeat(401) + "\nGEREKÇE : uzun"]],
  ])("after 400 characters a %s label is paragraph text", (_label, blocks, paragraphs) => {
    const got = parseCaseText(blocks.join("\n")).map((s) => (s.tur === "paragraf" ? s.metin : s.tur));
    expect(got).toEqual(paragraphs);
  });

  it("marks only the last short verdict among the last three paragraphs", () => {
    const segs = parseCaseText(["oybirliği ile", "", "oybirliği " + "x".repeat(900), "", "son"].join("\n"));
    expect(segs.map((s) => s.tur === "paragraf" && s.hukum)).toEqual([true, false, false]);
  });

  it("keeps Roman sections upper case by Turkish rules only", () => {
    expect(parseCaseText("XII. İSTİNAF\n\nIV. gerekçe yok").map((s) => s.tur)).toEqual(["bolum", "paragraf"]);
  });
});

describe("sentenceGroups", () => {
  it("keeps article and chamber dots and groups three sentences", () => {
    const text = "Birinci cümle 5. madde ile. İkinci 3. Hukuk Dairesi. Üçüncü A. B. C. kaya. Dördüncü &quot;son&quot;.";
    expect(sentenceGroups(text)).toEqual(["Birinci cümle 5. madde ile. İkinci 3. Hukuk Dairesi. Üçüncü A. B. C. kaya.", 'Dördüncü "son".']);
  });
});

describe("sentenceAround", () => {
  it.each([
    ["Der Täter handelt. Er hat Vorsatz gezeigt. Ende.", "Vorsatz", "Er hat Vorsatz gezeigt."],
    ["Vorsatz ist nötig. Weiter.", "vorsatz", "Vorsatz ist nötig."],
    ["Kein Satzende hier", "Satzende", "Kein Satzende hier"],
    ["Nichts.", "Fehlt", "Fehlt"],
  ])("%j", (p, w, want) => expect(sentenceAround(p, w)).toBe(want));
});
