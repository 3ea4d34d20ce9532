import { describe, expect, it } from "vitest";

import { buildArticleIndex, lookupArticle } from "./articleIndex";
import { linkCitations } from "./linkCitations";
import { resolveJournalUrl } from "./journalUrl";

const noIndex = buildArticleIndex([]);
const cite = (n: number, hl = "") => `<span class="cite-link" data-idx="${n}" data-hl="${hl}"></span>`;
const read = (no: string) => `<span class="case-read-link" data-esas="${no}"></span>`;

describe("linkCitations", () => {
  it.each([
    ["plain marker", "Bak 【3】.", `Bak ${cite(3)}.`],
    ["marker with passage", "【2:tespit edilen olgu】", cite(2, "tespit edilen olgu")],
    ["German tag with passage", "【2_DE:Leitsatz】", cite(2, "Leitsatz")],
    ["Turkish tag", "【4_TR】", cite(4)],
    ["marker in backticks", "a ` 【1】 ` b", `a ${cite(1)} b`],
    ["unclosed marker left alone", "【1:açık kalan", "【1:açık kalan"],
    ["passage escaped, line breaks as spaces", '【1:a "b" <i>\n\nc】', cite(1, "a &quot;b&quot; &lt;i&gt; c")],
    ["fenced code untouched", "```\n【1】 E. 2019/1\n```", "```\n【1】 E. 2019/1\n```"],
    ["heading with year/number", "#### Yargıtay 3. HD 2019/1234", `#### Yargıtay 3. HD 2019/1234 ${read("2019/1234")}`],
    ["bold Karar line", "**Karar 1 — 2020/55**", `**Karar 1 — 2020/55** ${read("2020/55")}`],
    ["chamber line", "3. Hukuk Dairesi 2018 / 7", `3. Hukuk Dairesi 2018 / 7 ${read("2018/7")}`],
    [
      "inline reference with decision number",
      "Yargıtay 3. HD, E. 2019/1234, K. 2020/55 sayılı kararı",
      `Yargıtay 3. HD, E. 2019/1234, K. 2020/55 ${read("2019/1234")} sayılı kararı`,
    ],
    ["number before E.", "Danıştay 5. Daire 2017/9 E. bak", `Danıştay 5. Daire 2017/9 E. ${read("2017/9")} bak`],
    ["no court, no link", "E. 2019/1234 sayılı", "E. 2019/1234 sayılı"],
    [
      "repeated number on a line linked once",
      "#### Yargıtay 2019/1 ve Yargıtay E. 2019/1",
      `#### Yargıtay 2019/1 ve Yargıtay E. 2019/1 ${read("2019/1")}`,
    ],
    [
      "siblings inside a linked group",
      "(Yargıtay 1. CD E. 2019/1; E. 2020/2)",
      `(Yargıtay 1. CD E. 2019/1 ${read("2019/1")}; E. 2020/2 ${read("2020/2")})`,
    ],
    ["BGH heading", "#### BGH — Urteil 1 StR 123/19", `#### BGH — Urteil 1 StR 123/19 ${read("1StR123/19")}`],
    ["BGH inline", "vgl. BGH, 4 StR 12/20, Rn. 5", `vgl. BGH, 4 StR 12/20 ${read("4StR12/20")}, Rn. 5`],
    ["academic without index", "(Yılmaz, s. 45)", '<span class="academic-cite">(Yılmaz, s. 45)</span>'],
    ["academic after a tag is left", "[(Yılmaz, s. 45)]", "[(Yılmaz, s. 45)]"],
    ["marker inside a passage cannot break the attribute", "【1:Yargıtay E. 2019/1】", cite(1, "Yargıtay E. 2019/1")],
    ["fenced block inside a passage stays inside the attribute", '【1:a ```" onclick="x``` b】', cite(1, "a ```&quot; onclick=&quot;x``` b")],
    ["fenced block inside a BGH number", 'BGH — 1 ```" x``` 2/3', `BGH — 1 \`\`\`" x\`\`\` 2/3 ${read("1```&quot; x```2/3")}`],
  ])("%s", (_name, input, want) => {
    expect(linkCitations(input, noIndex, [])).toBe(want);
  });

  it("fences an inline table and keeps its JSON intact", () => {
    const table = '{"title": "T", "headers": ["a", "b"], "rows": [["Yargıtay E. 2019/1", "【1】"]]}';
    const out = linkCitations(`Önce ${table} sonra`, noIndex, []);
    expect(out).toBe(`Önce \n\n\`\`\`diagram\n${table}\n\`\`\`\n\n sonra`);
  });

  it("wraps decision blocks that tell the facts", () => {
    const out = linkCitations("#### Karar A\n**Olay:** x\n\n## Sonra\n#### Karar B\nyalnız", noIndex, []);
    expect(out).toBe('<div class="case-block">\n\n#### Karar A\n**Olay:** x\n\n</div>\n## Sonra\n#### Karar B\nyalnız');
  });

  describe("renumbers markers by the source that holds the file number", () => {
    const sources = [{ esas_no: "2018/5" }, { esas_no: "2019/1234" }, { esas_no: "2019/12" }];
    it.each([
      ["heading, marker naming no source", "#### Yargıtay 2019/12 【7】", `#### Yargıtay 2019/12 ${cite(3)} ${read("2019/12")}`],
      ["heading, marker naming a source keeps it", "#### Yargıtay 2019/12 【1】", `#### Yargıtay 2019/12 ${cite(1)} ${read("2019/12")}`],
      ["sentence, marker naming another source keeps it", "Yargıtay E. 2019/1234 【1】", `Yargıtay E. 2019/1234 ${read("2019/1234")} ${cite(1)}`],
      ["sentence, marker 0 takes the case number", "Yargıtay E. 2019/1234 【0】", `Yargıtay E. 2019/1234 ${read("2019/1234")} ${cite(2)}`],
      ["number contained only as a prefix does not match", "#### Yargıtay 2019/123 【9】", `#### Yargıtay 2019/123 ${cite(9)} ${read("2019/123")}`],
    ])("%s", (_n, input, want) => expect(linkCitations(input, noIndex, sources)).toBe(want));
  });

  describe("academic citations with works", () => {
    const works = [
      { authors: ["Ahmet Yılmaz"], title: "Ceza Usulü", pdf_url: "/download/article-file/1", first_page: 40, last_page: 60 },
      { authors: ["Kaya, Ayşe"], title: "Birinci", pdf_url: "https://j.example/1.pdf", first_page: 1 },
      { authors: ["Kaya, Mehmet"], title: "İkinci", pdf_url: "https://j.example/2.pdf", first_page: 1 },
      { authors: ["Evil Person"], title: 'x"><img src=x>', pdf_url: "javascript:alert(1)" },
    ];
    const index = buildArticleIndex(works);
    it.each([
      [
        "page fragment from first page",
        "(Yılmaz, s. 45)",
        '<span class="academic-cite">(<a class="academic-cite academic-cite-link" href="https://dergipark.org.tr/download/article-file/1#page=6" target="_blank" rel="noopener noreferrer" title="Ceza Usulü" data-author="yilmaz" data-page="45">Yılmaz, s. 45</a>)</span>',
      ],
      [
        "initial picks among namesakes",
        "(Kaya, M., s. 3; Bilinmeyen, s. 4)",
        '<span class="academic-cite">(<a class="academic-cite academic-cite-link" href="https://j.example/2.pdf#page=3" target="_blank" rel="noopener noreferrer" title="İkinci" data-author="kaya" data-page="3">Kaya, M., s. 3</a>; Bilinmeyen, s. 4)</span>',
      ],
      ["a script address is not linked", "(Person, s. 2)", '<span class="academic-cite">(Person, s. 2)</span>'],
    ])("%s", (_n, input, want) => expect(linkCitations(input, index, [])).toBe(want));
  });

  it("stays linear on adversarial input", () => {
    const inputs = [
      '{"rows": '.repeat(10_000) + "x".repeat(100_000),
      "**Karar 1 " + "a".repeat(50_000),
      "(" + "Yılmaz s. 4 ".repeat(16_000),
      "【1:" .repeat(20_000),
      "BGH — " + "1".repeat(60_000),
    ];
    for (const input of inputs) {
      const t = performance.now();
      linkCitations(input, buildArticleIndex([{ authors: ["A Yılmaz"], pdf_url: "https://x/1" }]), [{ esas_no: "1" }]);
      expect(performance.now() - t).toBeLessThan(1500);
    }
  });
});

describe("article lookup", () => {
  const a = { authors: ["Kaya, Ayşe"], first_page: 1, last_page: 10 };
  const b = { authors: ["Kaya, Burak"], first_page: 11 };
  const c = { authors: ["Mehmet Ali Işık"] };
  const index = buildArticleIndex([a, b, c]);
  it.each([
    ["initial narrows", "kaya", 50, "a", a],
    ["page range without initial", "kaya", 12, undefined, b],
    ["unknown initial with namesakes is ambiguous", "kaya", 5, "z", undefined],
    ["folded surname of given-name-first author", "işik", 1, "m", c],
    ["middle names joined", "ali işik", 1, undefined, c],
  ])("%s", (_n, key, page, initial, want) => expect(lookupArticle(index, key, page, initial)).toBe(want));
});

describe("resolveJournalUrl", () => {
  it.each([
    ["", ""],
    ["#", "#"],
    ["//cdn.example/a.pdf", "https://cdn.example/a.pdf"],
    ["/download/1", "https://dergipark.org.tr/download/1"],
    ["https://x.example/a", "https://x.example/a"],
  ])("%s", (input, want) => expect(resolveJournalUrl(input)).toBe(want));
});
