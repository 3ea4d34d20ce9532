// The doctrine report's text rules, the constellation's words and stages,
// and the screen from the question to the report (in-memory cloud, backend
// on 127.0.0.1).
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { MemoryCloud } from "../../../cloud/memory";
import { resetAllStores } from "../../../stores/registry";
import { AuthProvider } from "../../auth/AuthProvider";
import { startTestServer, waitFor, type TestServer } from "../../chat/testServer";
import { ArticleScreen, progressSteps } from "./ArticleScreen";
import { headline, stageIndex, topicOf, worksOf } from "./constellation";
import { buildExportContent, furtherReading, reportBody, suggestionTitle } from "./reportText";
import { signedInCloud } from "../testCloud";

// Generous: CI and this machine are loaded.
const waitLong = (check: () => boolean, what: string, ms = 15_000) => waitFor(check, what, ms);

describe("report text", () => {
  const articles = [
    { title: "Etkin pişmanlık", authors: ["Zeynep Öztürk", "Ali Can"], journal: "Ceza Dergisi", date: "2019-05", eser_id: "e1", url: "https://www.dergi.org/a?x=1&y=2" },
    { title: "Örgüt suçu", authors: ["Çelik, Ahmet"], universite: "Ankara Üniversitesi", eser_tipi: "tez", date: "2021", pdf_url: "javascript:alert(1)" },
    { title: "Yazarsız", authors: [], journal: "J" },
  ];
  it("appends a bibliography sorted by surname in Turkish, with escaped links in HTML and bare addresses in text", () => {
    const html = buildExportContent("Rapor.", articles, true);
    expect(html).toContain("## Kaynakça");
    const lines = html.split("\n").filter((l) => /^\d+\. /.test(l));
    expect(lines[0]).toBe('1. Çelik, Ahmet, *Örgüt suçu*, Ankara Üniversitesi (Lisansüstü Tez), 2021. javascript:alert(1)');
    expect(lines[1]).toBe('2. Zeynep Öztürk, Ali Can, *Etkin pişmanlık*, Ceza Dergisi, 2019. <a href="https://www.dergi.org/a?x=1&amp;y=2">[dergi.org]</a>');
    expect(lines[2]).toBe("3. *Yazarsız*, J.");
    expect(buildExportContent("Rapor.", articles, false)).toContain("2019. https://www.dergi.org/a?x=1&y=2");
  });

  it("leaves an answer that has its own bibliography, and one without catalogue works, as it is", () => {
    expect(buildExportContent("A\n\n## Kaynakça\n\n1. X", articles, true)).toBe("A\n\n## Kaynakça\n\n1. X");
    expect(buildExportContent("A <span>b</span> &amp;", [{ title: "t" }], false)).toBe("A b &");
  });

  it("cuts the closing sources section and parses further reading", () => {
    const answer = "Giriş.\n\n## Değerlendirme\nMetin.\n\n### Kullanılan Kaynaklar\n[1] X\n\n**İleri Okuma**\n1. Kaya, M. (2018). *Etkin Pişmanlık*. Ankara. .\nÖnemli bir monografi.\n- kısa satır\n2. Demir, A. (2020). Örgütlü Suçlar. İstanbul.\nBir not daha";
    expect(reportBody(answer)).toBe("Giriş.\n\n## Değerlendirme\nMetin.");
    const s = furtherReading(answer);
    expect(s).toHaveLength(2);
    expect(s[0]).toMatchObject({ note: "Önemli bir monografi.", title: "Etkin Pişmanlık" });
    expect(s[1]).toMatchObject({ note: "Bir not daha", title: "Örgütlü Suçlar" });
    expect(furtherReading("## Ek Okuma\n1234567890")).toEqual([]);
    expect(suggestionTitle("Kaya. Ceza Hukuku. Genel")).toBe("Kaya Ceza Hukuku");
  });
});

describe("constellation words", () => {
  it("takes five words of the question without stop words unless the job names the topic", () => {
    expect(topicOf("Örgütlü suçlarda etkin pişmanlık nedir ve nasıl uygulanır?")).toBe("Örgütlü suçlarda etkin pişmanlık uygulanır");
    expect(topicOf("bu ve ile nedir?")).toBe("");
    expect(topicOf("bu ve ile", "Kira")).toBe("Kira");
  });

  it.each([
    ["doktrin", { asama: "anlama", ts: 0 }, false, 60_000, 0, "Sorunuzu inceliyorum"],
    ["doktrin", { asama: "bulma", ts: 0 }, false, 1_000, 1, "İlgili kaynakları buluyorum"],
    ["doktrin", { asama: "okuma", ts: 0, okunan: { ad: "Kaya", baslik: "Makale", sayfa: 12 } }, false, 1_000, 2, "Okuyorum — Kaya"],
    ["doktrin", { asama: "okuma", ts: 0 }, false, 25_000, 2, "Okuduklarımı değerlendiriyorum"],
    ["doktrin", { asama: "kontrol", ts: 0 }, false, 51_000, 4, "Raporu yazıyorum"],
    ["ictihat", { asama: "kontrol", ts: 0, okunan: { ad: "3. CD", baslik: "E. 1" } }, false, 1_000, 3, "Okuyorum — 3. CD"],
    ["ictihat", null, true, 0, 4, "Rapor hazır"],
  ] as const)("%s, case %#", (kind, p, done, now, index, head) => {
    expect(stageIndex(p, done, now)).toBe(index);
    expect(headline(kind, p, done, now)[0]).toBe(head);
  });

  it("adds one star per work key, and reads steps from the progress", () => {
    expect(worksOf({ eserler: [{ k: "a" }, { k: "a" }, { k: 3 }, {}, "x"] }).map((w) => w.k)).toEqual(["a", "3"]);
    expect(progressSteps({ asama: "okuma", arama: 4, eser: 9, okunan_sayfa: 30 }, 0, 0).map((s) => `${s.status}:${s.title}`)).toEqual([
      "done:Kaynaklar taranıyor · 4 arama, 9 eser",
      "active:Sayfalar okunuyor · 30 sayfa",
      "pending:Rapor yazılıyor",
    ]);
  });
});

describe("the doctrine screen", () => {
  let mem: MemoryCloud;
  let server: TestServer;
  beforeEach(async () => {
    mem = await signedInCloud();
    server = await startTestServer();
    server.handle((_req, res) => {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ job_id: "lit-1" }));
    });
  });
  afterEach(async () => {
    cleanup();
    resetAllStores();
    await server.close();
  });

  it("asks for an area, then follows the job to the report", async () => {
    const { container } = render(<AuthProvider><ArticleScreen /></AuthProvider>);
    fireEvent.change(container.querySelector("[data-article-query]")!, { target: { value: "Örgütlü suçlarda etkin pişmanlık" } });
    fireEvent.click(container.querySelector("[data-article-start]")!);
    expect(container.textContent).toContain("Analizin hangi alanda yapılacağını seçin");
    fireEvent.click(container.querySelector('[data-area="ceza"]')!);
    fireEvent.click(container.querySelector("[data-article-start]")!);
    await waitLong(() => server.seen.length === 1, "the job request");
    expect(JSON.parse(server.seen[0].body)).toMatchObject({ mode: "literature", article_mode: "quick", collections: ["ceza"] });
    await act(async () => void (await mem.docs.set("jobs/lit-1", { status: "processing", progress: { asama: "bulma", eserler: [{ k: "a", ad: "Kaya", tip: "m" }], ts: Date.now() } })));
    await waitLong(() => container.querySelector("[data-constellation]") !== null, "the constellation", 15_000);
    await act(async () => void (await mem.docs.set("jobs/lit-1", { status: "completed", input: { query: "Örgütlü suçlarda etkin pişmanlık", collections: ["ceza"] }, output: { answer: "## Sonuç\nRapor metni.", articles: [{ title: "Makale", authors: ["Kaya"] }] } })));
    await waitLong(() => container.querySelector("[data-headline]")?.textContent === "Rapor hazır", "the finished constellation", 15_000);
    await waitLong(() => container.querySelector("[data-article-result]") !== null, "the report", 15_000);
    expect(container.textContent).toContain("1 kaynak");
  }, 60_000);
});
