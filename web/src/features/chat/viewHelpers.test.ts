import { describe, expect, it } from "vitest";

import { dateLine, greetingFor } from "./ChatChrome";
import { insertedText } from "./ChatComposer";
import { citationNotes } from "./ChatMessage";
import { analysisBadge, continueTiles } from "./continueTiles";
import { menuPlacement } from "./menuPlacement";
import { toolLabel } from "./toolTable";

describe("menuPlacement", () => {
  it.each([
    {
      name: "near the bottom of the window it opens upward",
      button: { top: 700, bottom: 730, left: 100 },
      size: [1200, 800],
      expected: { upward: true, left: 100, width: 340, maxHeight: 420, bottom: 108 },
    },
    {
      name: "near the top it opens downward",
      button: { top: 60, bottom: 90, left: 100 },
      size: [1200, 800],
      expected: { upward: false, left: 100, width: 340, maxHeight: 420, top: 98 },
    },
    {
      name: "260 px above is enough even with more room below",
      button: { top: 276, bottom: 300, left: 0 },
      size: [1200, 1000],
      expected: { upward: true, left: 8, width: 340, maxHeight: 260, bottom: 732 },
    },
    {
      name: "less room above than below and under 260 px opens downward with the room below as cap",
      button: { top: 200, bottom: 230, left: 1000 },
      size: [1100, 500],
      expected: { upward: false, left: 752, width: 340, maxHeight: 254, top: 238 },
    },
    {
      name: "a narrow window caps the width",
      button: { top: 400, bottom: 420, left: 50 },
      size: [300, 600],
      expected: { upward: true, left: 8, width: 284, maxHeight: 384, bottom: 208 },
    },
  ])("$name", ({ button, size, expected }) => {
    expect(menuPlacement(button, size[0], size[1])).toEqual(expected);
  });
});

describe("continueTiles", () => {
  it.each([
    [{ id: "a", petitionText: "x", synthesisReport: "y" }, { label: "dilekçe hazır", color: "#3f9d5f" }],
    [{ id: "a", synthesisReport: "y" }, { label: "sentez hazır", color: "#4a8fe0" }],
    [{ id: "a", topics: [{ research: { status: "completed" } }, { research: null }, {}] }, { label: "1/3 konu raporu", color: "#c9922e" }],
    [{ id: "a", topics: [{}, {}] }, { label: "2 konu", color: "#a8a39a" }],
    [{ id: "a" }, { label: "analiz edildi", color: "#a8a39a" }],
  ])("badge of %j", (analysis, badge) => expect(analysisBadge(analysis)).toEqual(badge));

  it("shows no tiles with nothing to continue", () => {
    expect(continueTiles({ analysis: null, docTab: null, conversations: [] })).toEqual([]);
  });

  it("fills up to three tiles: analysis, document tab, then conversations", () => {
    const tiles = continueTiles({
      analysis: { id: "d/1", userIntent: "  Kira tespiti ", topics: [] },
      docTab: { id: "t1", title: "Karar.pdf", lastPage: 4 },
      conversations: [{ id: "c1", title: "" , lastMessage: "[Bağlı dosya — x]" }, { id: "c2", title: "Diğer" }],
    });
    expect(tiles.map((t) => [t.kicker, t.title, t.action])).toEqual([
      ["Dosya · analiz edildi", "Kira tespiti", { kind: "navigate", path: "/dashboard/dava/d%2F1" }],
      ["Belge · PDF s. 4", "Karar.pdf", { kind: "tab", id: "t1" }],
      ["Sohbet", "Dosyalı sohbet", { kind: "conversation", id: "c1" }],
    ]);
  });

  it("titles a conversation without any text Adsız sohbet", () => {
    const [tile] = continueTiles({ analysis: null, docTab: { id: "t", title: "T" }, conversations: [{ id: "c" }] }).slice(1);
    expect(tile.title).toBe("Adsız sohbet");
  });
});

describe("view texts", () => {
  it.each([
    [0, "İyi geceler."],
    [4, "İyi geceler."],
    [5, "Günaydın."],
    [11, "Günaydın."],
    [12, "İyi günler."],
    [17, "İyi günler."],
    [18, "İyi akşamlar."],
    [23, "İyi akşamlar."],
  ])("greeting at %i", (hour, text) => expect(greetingFor(hour)).toBe(text));

  it("writes the date line in Turkish capitals", () => {
    expect(dateLine(new Date(2026, 11, 17, 9))).toBe("PERŞEMBE · 17 ARALIK");
  });

  it.each([
    ["", "«alıntı»", "«alıntı»"],
    ["  \n ", "«alıntı»", "«alıntı»"],
    ["Soru  \n", "«alıntı»", "Soru\n\n«alıntı»"],
  ])("inserting into %j", (current, inserted, result) => expect(insertedText(current, inserted)).toBe(result));

  it.each([
    ["case_lookup", false, "Karar aranıyor"],
    ["case_lookup", true, "Karar arandı"],
    ["read_case", true, "Karar okundu"],
    ["mystery_tool", false, "mystery_tool"],
    ["mystery_tool", true, "mystery_tool"],
    ["constructor", true, "constructor"],
  ])("label of %s (done %s)", (name, done, label) => expect(toolLabel(name, done)).toBe(label));

  it("writes the reference-check notes", () => {
    expect(
      citationNotes({
        id: "m",
        role: "assistant",
        content: "",
        citationCheck: [
          { no: "2019/1", status: "dogrulanamadi" },
          { no: "2019/2", status: "dogrulanamadi" },
          { no: "2020/3", status: "aracsiz_ama_korpusta_var" },
          { no: "2021/4", status: "dogrulandi" },
        ],
      }),
    ).toEqual([
      { tone: "amber", text: "Korpusta doğrulanamayan künye: 2019/1, 2019/2 — kullanmadan önce kontrol edin." },
      { tone: "grey", text: "Kaynak gösterilmeden anılan künye: 2020/3 — metnini açıp teyit edin." },
    ]);
  });
});
