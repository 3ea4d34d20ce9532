// The printed-page resolver and the text rules of search, quoting and zoom,
// on documents made of plain page texts.
import { describe, expect, it, vi } from "vitest";

import {
  currentPageAt,
  edgeNumber,
  markedHtml,
  PageTextCache,
  pageMatches,
  pageTextOf,
  PrintedPageResolver,
  quoteLabel,
  quoteText,
  searchKey,
  zoomStep,
  type RawTextItem,
} from "./pageText";

// A book of `count` PDF pages whose printed number is PDF page − shift,
// printed at the bottom from PDF page `shift + 1` on; body text in between.
function book(count: number, shift: number, extra: Record<number, RawTextItem[]> = {}) {
  const read = vi.fn(async (page: number): Promise<RawTextItem[]> => {
    const items: RawTextItem[] = [{ str: `Metin ${page} gövde`, top: 0.5 }];
    if (page > shift) items.push({ str: `- ${page - shift} -`, top: 0.95 });
    return items.concat(extra[page] ?? []);
  });
  const pages = new PageTextCache(count, read);
  return { pages, read };
}

describe("margin numbers", () => {
  it.each([
    ["12", 12],
    ["  - 240 -  ", 240],
    ["[7]", 7],
    ["( 31 )", 31],
    ["— 9999", 9999],
    ["12345", null],
    ["s. 12", null],
    ["12a", null],
  ])("%j → %s", (str, n) => {
    expect(edgeNumber(str)).toBe(n);
  });

  it("counts numbers in the top and bottom 12 % only", () => {
    const page = pageTextOf([
      { str: "44", top: 0.05 },
      { str: "45", top: 0.5 },
      { str: "46", top: 0.9 },
      { str: "Ek", top: 0.95 },
    ]);
    expect([...page.edges]).toEqual([44, 46]);
    expect(page.text).toBe("44 45 46 Ek");
  });
});

describe("printed page resolution", () => {
  it("finds printed page 240 on PDF page 252 and starts there when the offset is known", async () => {
    const { pages } = book(400, 12);
    const resolver = new PrintedPageResolver(pages, async () => null);
    expect(await resolver.resolve(240, [240])).toBe(252);
    // A later citation of the same book tries P + 12 first: on a fresh
    // cache only that page and its neighbour are read.
    const fresh = book(400, 12);
    expect(await new PrintedPageResolver(fresh.pages, async () => null).resolve(241, [253, 241])).toBe(253);
    expect(fresh.read.mock.calls.map((c) => c[0])).toEqual([253, 254]);
  });

  it("does not take a stray number without a neighbour that carries the next or previous one", async () => {
    // PDF page 100 has "240" in its header by accident.
    const { pages } = book(400, 12, { 100: [{ str: "240", top: 0.03 }] });
    expect(await new PrintedPageResolver(pages, async () => null).resolve(240, [100])).toBe(252);
  });

  it("prefers a labelled page that qualifies, and falls back to the label when none does", async () => {
    const { pages } = book(50, 0);
    const labels = Array.from({ length: 50 }, (_, i) => (i < 4 ? ["i", "ii", "iii", "iv"][i] : String(i - 3)));
    expect(await new PrintedPageResolver(pages, async () => labels).resolve(10, [])).toBe(10);

    const blank = new PageTextCache(20, async () => [{ str: "gövde", top: 0.5 }]);
    const labelled = Array.from({ length: 20 }, (_, i) => String(i + 101));
    expect(await new PrintedPageResolver(blank, async () => labelled).resolve(105, [])).toBe(5);
    expect(await new PrintedPageResolver(blank, async () => null).resolve(105, [])).toBeNull();
    expect(await new PrintedPageResolver(blank, async () => Promise.reject(new Error("bozuk"))).resolve(105, [])).toBeNull();
  });

  it("reads each page's text once and tries a failed page again", async () => {
    let fail = true;
    const read = vi.fn(async () => {
      if (fail) throw new Error("okunamadı");
      return [{ str: "3", top: 0.99 }];
    });
    const pages = new PageTextCache(5, read);
    expect(await pages.shows(3, 3)).toBe(false);
    fail = false;
    expect(await pages.shows(3, 3)).toBe(true);
    expect(await pages.shows(3, 3)).toBe(true);
    expect(await pages.shows(9, 3)).toBe(false);
    expect(read).toHaveBeenCalledTimes(2);
  });
});

describe("search marks", () => {
  it("matches with Turkish case rules and escapes the item's own text", () => {
    const key = searchKey("  İSTANBUL ");
    expect(key).toBe("istanbul");
    expect(markedHtml("İstanbul <b>& istanbul\"", key)).toBe(
      '<mark class="doc-hit">İstanbul</mark> &lt;b&gt;&amp; <mark class="doc-hit">istanbul</mark>&quot;',
    );
    expect(markedHtml("IRMAK ırmak", searchKey("ırmak"))).toBe('<mark class="doc-hit">IRMAK</mark> <mark class="doc-hit">ırmak</mark>');
    expect(markedHtml("<img src=x onerror=alert(1)>", "")).toBe("&lt;img src=x onerror=alert(1)&gt;");
  });

  it("compares composed forms: a decomposed İ in the text or the query still matches", () => {
    const decomposed = "I\u0307STANBUL";
    expect(pageMatches(`${decomposed} Bölge Adliye`, searchKey("İstanbul"))).toBe(true);
    expect(markedHtml(`ve ${decomposed}.`, searchKey("istanbul"))).toBe(`ve <mark class="doc-hit">${decomposed}</mark>.`);
    expect(pageMatches("İSTANBUL", searchKey("I\u0307stanbul"))).toBe(true);
    expect(pageMatches("İc\u0327tihat", searchKey("içtihat"))).toBe(true);
    expect(pageMatches("IRMAK", searchKey("i\u0307rmak"))).toBe(false);
  });
});

describe("quoting", () => {
  it.each([
    [252, 12, [240], "s. 240"],
    [252, 12, [239, 240], "s. 240"],
    [252, null, [77], "s. 77"],
    [252, null, [1, 2], "PDF s. 252"],
    [252, 3, [], "PDF s. 252"],
  ])("page %s, offset %s, margins %j → %s", (page, offset, edges, label) => {
    expect(quoteLabel(page, offset, new Set(edges))).toBe(label);
  });

  it("collapses white space and cuts a long selection at 1,500 characters", () => {
    expect(quoteText("  Kira\n\n  bedeli\t", "Kitap", "s. 4")).toBe('"Kira bedeli" (Kitap, s. 4)\n\n');
    const long = quoteText("a".repeat(2000), "K", "PDF s. 1");
    expect(long).toBe(`"${"a".repeat(1500)}…" (K, PDF s. 1)\n\n`);
  });
});

describe("zoom and the current page", () => {
  it("reaches 200 % in ten steps and stays within 50 % and 300 %", () => {
    let z = 1;
    for (let i = 0; i < 10; i++) z = zoomStep(z, 1);
    expect(z).toBe(2);
    for (let i = 0; i < 30; i++) z = zoomStep(z, 1);
    expect(z).toBe(3);
    for (let i = 0; i < 40; i++) z = zoomStep(z, -1);
    expect(z).toBe(0.5);
  });

  it.each([
    [0, 900, 1000, 10, 1],
    [1012 - 300, 900, 1000, 10, 2],
    [99999, 900, 1000, 10, 10],
  ])("scroll %s in a view of %s with pages of %s → page %s of %s", (top, height, pageHeight, count, page) => {
    expect(currentPageAt(top, height, pageHeight, count)).toBe(page);
  });
});
