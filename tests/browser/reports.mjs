// Browser checks of the case-law report, the foreign-court research and the
// report archives, run by app.mjs on its signed-in page against the fake
// service: an advanced report from the form to the report, a decision
// analysed in its pane, a similar-decision list opened, a comparative report
// with its citations renumbered, and every archive kind reopened from the
// stored record, one record deleted. Each screen is shot at a desktop and a
// narrow size.
import { join } from "node:path";

import { FOLLOW_MS, LISTEN_MS, screenHelpers } from "./screens.mjs";

export async function reportChecks({ page, svc, check, assert, artifacts, chatViaHost, Skip, putDoc, uid }) {
  const { open, atSizes } = screenHelpers({ page, assert, artifacts });
  const sources = Array.from({ length: 24 }, (_, i) => ({
    id: 500 + i,
    daire: `${(i % 9) + 1}. Hukuk Dairesi`,
    esas_no: `2021/${100 + i}`,
    karar_no: `2022/${200 + i}`,
    tarih: "05.04.2022",
    source_collection: "hukuk",
    text_preview: i === 0 ? "" : "T.C. YARGITAY ... özet metin.",
  }));
  const answer =
    "## I. Giriş\n\nKira tespit davasında emsal kira bedeli belirleyicidir 【1:emsal kira bedeli】.\n\n## II. Değerlendirme\n\n" +
    "Yargıtay, hakkaniyet indirimini kabul eder 【2】 【3】. ".repeat(40) +
    "\n\nKaynak dışı atıf 【99】 ve ham HTML <script>window.__raw = 1</script><img src=x onerror=\"window.__raw=2\">.";

  await check("an advanced case-law report goes from the form to the report; a decision is analysed in its pane", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    await open("/dashboard/search/analysis", "İçtihat Raporu aç");
    await page.getByRole("heading", { name: "İçtihat Raporu" }).waitFor({ timeout: 20_000 });
    await page.getByPlaceholder("Analiz etmek istediğiniz hukuki konuyu yazın...").fill("Kira tespit davasında hakkaniyet indirimi");
    await page.locator("[data-collection-picker] button", { hasText: "Hukuk" }).click();
    await page.locator("[data-levels] button", { hasText: "İleri" }).click();
    svc.script("POST /jobs/search", { status: 200, json: { job_id: "ictihat-1" } });
    await page.locator("[data-analysis-start]").click();
    const sent = await svc.waitForRequest((r) => r.path === "/jobs/search" && r.body?.query === "Kira tespit davasında hakkaniyet indirimi");
    assert(sent.body.engine === "ileri" && JSON.stringify(sent.body.collections) === '["hukuk"]', `job body ${JSON.stringify(sent.body)}`);
    const works = Array.from({ length: 12 }, (_, i) => ({ k: `k${i}`, ad: `${i + 1}. HD`, tip: "karar" }));
    await svc.advanceJob("ictihat-1", { status: "processing", input: sent.body, createdAt: new Date(), progress: { asama: "okuma", eserler: works, arama: 4, eser: 12, ts: Date.now() } });
    await page.locator('[data-constellation="ictihat"]').waitFor({ timeout: LISTEN_MS });
    await page.screenshot({ path: join(artifacts, "caselaw-progress.png") });
    await svc.advanceJob("ictihat-1", { status: "completed", input: sent.body, createdAt: new Date(), output: { answer, sources, engine: "ileri", processing_time: 42.5 } });
    await page.locator("[data-report-result]").waitFor({ timeout: LISTEN_MS });
    await page.locator(".cite-num").first().waitFor({ timeout: 20_000 });
    assert((await page.locator("[data-source-row]").count()) === 20, "the sources column does not fold to 20 rows");
    assert(!(await page.evaluate(() => window.__raw)), "raw HTML inside the report ran");
    await atSizes("caselaw-report", "[data-report-result]");

    svc.script("GET /source/hukuk/500", { status: 200, json: { text: "T.C. YARGITAY 3. HUKUK DAİRESİ\n\nDava, kira bedelinin tespiti istemine ilişkindir. Emsal kira bedeli esas alınır." } });
    svc.script("POST /analyze/case", { status: 200, json: { ozet: "Mahkeme emsal kira bedelini esas almıştır.", sonuc: { karar: "Onama", gerekce: "Usul ve yasaya uygun." } } });
    await page.locator(".cite-ref.clickable").first().click();
    await page.locator("[data-decision-detail]").waitFor();
    await page.getByText("Dava, kira bedelinin tespiti").waitFor({ timeout: 20_000 });
    await page.getByRole("tab", { name: "İncele" }).click();
    await page.locator("[data-analysis-invite]").getByRole("button", { name: "Analiz Et" }).click();
    await page.getByText("Mahkeme emsal kira bedelini esas almıştır.").waitFor({ timeout: 20_000 });
    const analysed = await svc.waitForRequest((r) => r.path === "/analyze/case");
    assert(analysed.body?.collection === "hukuk" && analysed.body?.esas_no === "2021/100", `analysis body ${JSON.stringify(analysed.body)}`);
    await atSizes("caselaw-decision-analysis", "[data-report-result]");
  }, { timeoutMs: FOLLOW_MS });

  await check("similar decisions of a report's decision open as a list on the decision screen", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    svc.script("GET /similar/hukuk/500", { status: 200, json: { results: [{ id: 901, daire: "12. Hukuk Dairesi", esas_no: "2019/7", tarih: "01.01.2020" }, { id: 902, daire: "3. Hukuk Dairesi", esas_no: "2018/4", tarih: "02.02.2019" }] } });
    await page.locator("[data-decision-detail]").getByRole("button", { name: "Benzer Kararlar" }).click();
    await page.locator("[data-decision-results]").waitFor({ timeout: 20_000 });
    await page.getByText("9. Hukuk Dairesi 2021/100 ile benzer kararlar").or(page.getByText("1. Hukuk Dairesi 2021/100 ile benzer kararlar")).first().waitFor();
    assert((await page.locator("[data-result-row]").count()) === 2, "the similar list does not hold two decisions");
    assert((await page.locator("[data-result-row]").first().innerText()).includes("3. Hukuk"), "the list is not sorted by chamber number");
    await page.screenshot({ path: join(artifacts, "caselaw-similar.png") });
  });

  await check("a comparative report shows Turkish and German decisions with its citations renumbered", async () => {
    await putDoc("jobs/kars-1", {
      status: "completed",
      userId: uid,
      createdAt: new Date(),
      input: { query: "Meşru müdafaada sınırın aşılması", collection: "bgh_straf", mode: "comparative" },
      output: {
        answer: "## Karşılaştırma\n\nAlman hukukunda 【2_DE:Notwehrexzess】 düzenlenir; Türk hukukunda 【1_TR】 ve 【3_TR】. Yanlış atıf 【9_DE】.",
        sources: [
          { id: 1, daire: "1. Ceza Dairesi", esas_no: "2019/10" },
          { id: 2, daire: "Ceza Genel Kurulu", esas_no: "2018/3" },
          { id: 3, daire: "3. Ceza Dairesi", esas_no: "2020/5" },
          { id: 4, daire: "4. Strafsenat", esas_no: "4 StR 12/19", source_collection: "bgh_straf", court: "BGH" },
          { id: 5, daire: "1. Strafsenat", esas_no: "1 StR 7/20", source_collection: "bgh_straf", court: "BGH" },
        ],
        processing_time: 18.26,
      },
    });
    await open("/dashboard/search/comparative?jobId=kars-1", "Karşılaştırma aç");
    await page.locator("[data-report-result]").waitFor({ timeout: LISTEN_MS });
    await page.locator(".cite-num").first().waitFor({ timeout: 20_000 });
    const nums = await page.locator(".cite-num").allInnerTexts();
    assert(JSON.stringify(nums) === JSON.stringify(["[5]", "[1]", "[3]"]), `renumbered citations ${JSON.stringify(nums)}`);
    await page.getByText("Türk Kararları (3)").waitFor();
    await page.getByText("Alman Kararları (2)").waitFor();
    svc.script("GET /source/bgh_straf/5", { status: 200, json: { text: "BUNDESGERICHTSHOF\n\nIm Namen des Volkes. Notwehrexzess liegt vor, wenn der Täter aus Verwirrung, Furcht oder Schrecken die Grenzen der Notwehr überschreitet." } });
    await page.locator(".cite-ref.clickable").first().click();
    await page.locator("[data-detail-badge]", { hasText: "ALMAN" }).waitFor();
    await page.getByText("Im Namen des Volkes.").waitFor({ timeout: 20_000 });
    await atSizes("comparative-report", "[data-report-result]");
  });

  await check("every archive kind reopens its stored record without running anything; a record is deleted", async () => {
    const at = (h) => new Date(Date.now() - h * 3_600_000);
    const records = {
      "decision-analysis": { query: "Arşivdeki içtihat raporu", resultContent: "Doktrin bölümü.\n<!-- KARAR_ANALIZI -->\nİçtihat bölümü 【1】.", sources: sources.slice(0, 3) },
      "comparative-analysis": { query: "Arşivdeki karşılaştırma", resultContent: "Alman 【1_DE】 Türk 【1_TR】", sources: [{ id: 1, daire: "1. Ceza Dairesi", esas_no: "2019/10" }, { id: 4, daire: "4. Strafsenat", esas_no: "4 StR 12/19", source_collection: "bgh_straf" }], resultCount: 2 },
      "decision-search": { query: "Arşivdeki karar listesi", resultCount: 3, collection: "hukuk", sources: sources.slice(0, 3) },
      "article-research": { query: "Arşivdeki doktrin", resultContent: "## Giriş\n\nMetin.\n\n## İleri Okuma\n1. Kaya, Kira Hukuku, 2020 [Temel eser]", articles: [{ title: "Kira bedeli", pdf_url: "/pdfs/a.pdf" }] },
      "infaz-hesaplama": { query: "5 yıl hapis, iyi hal", resultContent: "### Sonuç Tablosu\n\n| Kalem | Süre |\n|---|---|\n| Toplam | 5 yıl |\n| Cezaevinde kalınacak süre | **2 yıl 6 ay** |\n\nAçıklama metni." },
    };
    let n = 0;
    for (const [mode, fields] of Object.entries(records)) {
      await putDoc(`users/${uid}/searches/arsiv-${++n}`, { mode, createdAt: at(23), ...fields });
      await putDoc(`users/${uid}/searches/arsiv-eski-${n}`, { mode, createdAt: at(30), query: `Eski ${mode}`, sources: "bozuk", resultContent: 7 });
    }
    await putDoc(`users/${uid}/document-analyses/belge-1`, { belge_ozeti: "Kira sözleşmesi incelemesi", belge_turu: "Sözleşme", topics: [{ reportAnswer: "r" }, { literatureAnswer: "l" }], synthesisReport: "s", createdAt: at(2) });

    const views = { "decision-analysis": "[data-report-result]", "comparative-analysis": "[data-report-result]", "decision-search": '[data-record-view="decision-search"]', "article-research": '[data-record-view="article-research"]', "infaz-hesaplama": '[data-record-view="infaz-hesaplama"]' };
    for (const [mode, view] of Object.entries(views)) {
      const before = svc.requests.filter((r) => r.path === "/jobs/search").length;
      await open(`/dashboard/reports/${mode}`, `Arşiv ${mode}`);
      await page.locator(`[data-archive="${mode}"] [data-archive-row]`).nth(1).waitFor({ timeout: 20_000 });
      const rows = await page.locator(`[data-archive="${mode}"] [data-archive-row]`).allInnerTexts();
      assert(rows.length === 2 && rows[0].includes("23 saat önce") && rows[1].includes("Dün"), `${mode} rows ${JSON.stringify(rows)}`);
      if (mode === "decision-analysis") await page.screenshot({ path: join(artifacts, "archive-list.png") });
      await page.locator(`[data-archive="${mode}"] [data-archive-open]`).first().click();
      await page.locator(view).waitFor({ timeout: 20_000 });
      if (mode === "infaz-hesaplama") assert((await page.locator("[data-infaz-main]").innerText()).includes("2 yıl 6 ay"), "the prison term is not the main figure");
      if (mode === "comparative-analysis") {
        await page.locator(".cite-num").first().waitFor({ timeout: 20_000 });
        const nums = await page.locator(".cite-num").allInnerTexts();
        assert(JSON.stringify(nums) === JSON.stringify(["[2]", "[1]"]), `archived comparative citations ${JSON.stringify(nums)}`);
      }
      await atSizes(`archive-${mode}`, view);
      await page.locator(view).getByRole("button", { name: "Geri", exact: true }).first().click();
      // The older record with broken fields opens as well.
      await page.locator(`[data-archive="${mode}"] [data-archive-open]`).nth(1).click();
      await page.locator(view).waitFor({ timeout: 20_000 });
      await page.locator(view).getByRole("button", { name: "Geri", exact: true }).first().click();
      assert(svc.requests.filter((r) => r.path === "/jobs/search").length === before, `reopening ${mode} ran a job`);
    }

    await page.locator('[data-archive="infaz-hesaplama"] [data-archive-row]').nth(1).hover();
    await page.locator('[data-archive="infaz-hesaplama"] [data-archive-row]').nth(1).getByRole("button", { name: "Sil" }).click();
    await page.getByText("Bu aramayı silmek istediğinize emin misiniz?").waitFor();
    await page.locator(".zelt-btn-danger", { hasText: "Sil" }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-archive="infaz-hesaplama"] [data-archive-row]').length === 1, null, { timeout: 20_000 });

    await open("/dashboard/reports/document-analysis", "Belge arşivi aç");
    await page.locator('[data-archive="document-analysis"] [data-analysis-row]').first().waitFor({ timeout: 20_000 });
    const row = await page.locator("[data-analysis-row]").first().innerText();
    assert(/Kira sözleşmesi incelemesi[\s\S]*2 saat önce[\s\S]*2 konu[\s\S]*Sözleşme[\s\S]*1 rapor[\s\S]*1 doktrin[\s\S]*sentez/.test(row), `document analysis row ${JSON.stringify(row)}`);
    await atSizes("archive-document-analysis", '[data-archive="document-analysis"]');
    await page.locator("[data-analysis-row] button").first().click();
    await page.locator('[data-archive="document-analysis"]').waitFor({ state: "detached", timeout: 20_000 });
  });
}
