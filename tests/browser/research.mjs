// Browser checks of the research screens, run by app.mjs on its signed-in
// page: a decision-list research from the form to the list with a
// statistics filter, a lookup by numbers, and a doctrine research whose
// constellation runs until the report appears, with a rating saved, an
// assistant answer streamed and a PDF export landing as a file. Each screen
// is shot at a desktop and a narrow size, with its geometry and scrolling
// checked.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { FOLLOW_MS, LISTEN_MS, screenHelpers } from "./screens.mjs";

export async function researchChecks({ page, svc, check, assert, artifacts, chatViaHost, Skip, downloadsDir }) {
  const sse = (record) => `data: ${JSON.stringify(record)}\n\n`;
  const { open, scrolls, atSizes, canvasPaints } = screenHelpers({ page, assert, artifacts });

  const results = Array.from({ length: 120 }, (_, i) => ({
    id: 1000 + i,
    daire: i % 3 ? "3. Ceza Dairesi" : "12. Ceza Dairesi",
    esas_no: `2020/${i + 1}`,
    karar_no: `2021/${i + 7}`,
    tarih: "12.03.2021",
    yil: 2019 + (i % 3),
    ...(i < 70 ? { sonuc: i < 40 ? "Onama" : "Bozma" } : {}),
    summary: "Sanığın etkin pişmanlık hükümlerinden yararlanması için malın iadesi gerekir; kısmi iade halinde indirim oranı buna göre belirlenir.",
    text_preview: "T.C. YARGITAY 3. CEZA DAİRESİ ... karar metni.",
  }));

  await check("a decision-list research goes from the form to the list, and the statistics filter it", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    await open("/dashboard/search/decision", "Karar Listele aç");
    await page.getByRole("heading", { name: "Karar Listele" }).waitFor({ timeout: 20_000 });
    svc.script("POST /jobs/search", { status: 200, json: { job_id: "karar-1" } });
    await page.getByPlaceholder("Hukuki sorunuzu veya anahtar kelimeleri yazın...").fill("hırsızlıkta etkin pişmanlık ve kısmi iade");
    await page.getByRole("button", { name: "Ara", exact: true }).click();
    const sent = await svc.waitForRequest((r) => r.path === "/jobs/search" && r.body?.mode === "list");
    assert(sent.body?.mode === "list" && sent.body?.top_k === 50 && sent.body?.include_summaries === true, `job body ${JSON.stringify(sent.body)}`);
    await svc.advanceJob("karar-1", { status: "processing", statusMessage: "Kararlar aranıyor", input: sent.body, createdAt: new Date() });
    await page.locator("[data-processing]").waitFor({ timeout: LISTEN_MS });
    await page.screenshot({ path: join(artifacts, "decision-progress.png") });
    // The window repaints every frame of an animation: what turns or pulses
    // for as long as a research runs does so in steps, a few frames a second.
    const endless = await page.evaluate(() =>
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations === Infinity)
        .map((a) => ({ name: a.animationName, timing: getComputedStyle(a.effect.target).animationTimingFunction })),
    );
    assert(endless.length > 0 && endless.every((a) => a.timing.startsWith("steps(")), `endless animations at the display's rate: ${JSON.stringify(endless)}`);
    await svc.advanceJob("karar-1", { status: "completed", input: sent.body, output: { results, total_found: 4321, expanded: { kavramlar: ["etkin pişmanlık"] } }, createdAt: new Date() });
    await page.locator("[data-decision-results]").waitFor({ timeout: LISTEN_MS });
    assert((await page.locator("[data-result-row]").count()) === 50, "the first page is not 50 rows");
    await page.getByText("4321 sonuç").waitFor();
    await page.locator('[data-stat-sonuc="bozma"]').click();
    await page.waitForFunction(() => document.querySelectorAll("[data-result-row]").length === 30, null, { timeout: 10_000 });
    await page.locator('[data-stat-sonuc="bozma"]').click();
    await page.waitForFunction(() => document.querySelectorAll("[data-result-row]").length === 50, null, { timeout: 10_000 });
    const list = await page.locator("[data-results-scroll]").boundingBox();
    const stats = await page.locator("[data-stats-panel]").boundingBox();
    assert(stats && stats.x + stats.width <= list.x + 1, `the statistics column overlaps the list: ${JSON.stringify({ stats, list })}`);
    await scrolls("[data-results-scroll]", "the result list");
    await atSizes("decision-list", "[data-decision-results]", async (size) => {
      if (size === "narrow") assert(!(await page.locator("[data-stats-panel]").isVisible()), "the statistics column shows on a narrow window");
    });
    await page.locator("[data-result-row]").first().click();
    await page.locator("[data-decision-detail]").waitFor();
    await page.getByText("karar metni.").first().waitFor({ timeout: 20_000 });
    await atSizes("decision-detail", "[data-decision-results]");
  }, { timeoutMs: FOLLOW_MS });

  await check("a lookup by numbers with one hit opens its decision at once", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    await page.locator("[data-decision-results]").getByRole("button", { name: "Geri", exact: true }).click();
    await page.getByText("Karar Numarası ile Bul").click();
    svc.script("POST /case-lookup", { status: 200, json: { results: [{ id: 77, daire: "3. Ceza Dairesi", esas_no: "2017/9644", karar_no: "2019/1234", tarih: "01.02.2019", text: "T.C. YARGITAY\n\nBulunan kararın tam metni." }] } });
    await page.locator('[data-lookup="esas"]').fill("2017/9644");
    await page.getByRole("button", { name: "Bul", exact: true }).click();
    const sent = await svc.waitForRequest((r) => r.path === "/case-lookup");
    assert(JSON.stringify(sent.body) === JSON.stringify({ collection: "ceza", esas_no: "2017/9644" }), `lookup body ${JSON.stringify(sent.body)}`);
    await page.getByText("Bulunan kararın tam metni.").waitFor({ timeout: 20_000 });
    await atSizes("decision-lookup", "[data-decision-results]");
  });

  await check("a doctrine research shows its constellation until the report appears; rating, assistant and PDF export work", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    await open("/dashboard/search/article", "Doktrin aç");
    await page.getByRole("heading", { name: "Doktrin Analizi" }).waitFor({ timeout: 20_000 });
    svc.script("POST /jobs/search", { status: 200, json: { job_id: "doktrin-1" } });
    await page.getByPlaceholder(/Araştırmak istediğiniz hukuki konuyu yazın/).fill("Örgütlü suçlarda etkin pişmanlık");
    await page.locator('[data-area="ceza"]').click();
    await page.getByRole("button", { name: "Analiz Et" }).click();
    const sent = await svc.waitForRequest((r) => r.path === "/jobs/search" && r.body?.mode === "literature");
    const works = Array.from({ length: 24 }, (_, i) => ({ k: `e${i}`, ad: `Yazar ${i}`, tip: ["m", "t", "pas", "orman"][i % 4] }));
    const base = { status: "processing", input: sent.body, createdAt: new Date() };
    await svc.advanceJob("doktrin-1", { ...base, progress: { asama: "bulma", eserler: works.slice(0, 10), arama: 3, eser: 10, ts: Date.now() } });
    await page.locator("[data-constellation-canvas]").waitFor({ timeout: LISTEN_MS });
    await svc.advanceJob("doktrin-1", { ...base, progress: { asama: "okuma", eserler: works, arama: 5, eser: 24, okunan: { k: "e3", ad: "Yazar 3", baslik: "Etkin pişmanlık", sayfa: 41 }, dogrulanan: ["e1", "e2"], ts: Date.now() } });
    await page.getByText("Okuyorum — Yazar 3").waitFor({ timeout: LISTEN_MS });
    await page.waitForTimeout(3000);
    const painted = await page.locator("[data-constellation-canvas]").evaluate((c) => {
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let coloured = 0;
      for (let i = 0; i < d.length; i += 16) if (d[i + 3] > 0 && Math.abs(d[i] - d[i + 2]) > 30) coloured++;
      return { w: c.width, h: c.height, coloured };
    });
    assert(painted.w > 300 && painted.h > 100 && painted.coloured > 20, `the constellation drew nothing: ${JSON.stringify(painted)}`);
    // It stays up for minutes: painted at most 30 times a second.
    const rate = await canvasPaints("clearRect");
    assert(rate >= 5 && rate <= 33, `the constellation is painted ${rate} times a second`);
    await atSizes("doctrine-constellation", "[data-processing]");
    await svc.advanceJob("doktrin-1", {
      status: "completed",
      input: sent.body,
      createdAt: new Date(),
      output: {
        answer: "## Giriş\n\nÖrgütlü suçlarda etkin pişmanlık, TCK m. 221 ile düzenlenmiştir [1].\n\n## Değerlendirme\n\n" + "Öğretide farklı görüşler vardır. ".repeat(120) + "\n\n## İleri Okuma\n\n1. Kaya, M. (2018). *Etkin Pişmanlık*. Ankara.\nKapsamlı bir monografi.\n",
        articles: [{ title: "Örgüt suçlarında etkin pişmanlık", authors: ["Kaya, Mehmet"], journal: "Ceza Hukuku Dergisi", date: "2018-03", url: "https://dergipark.org.tr/tr/pub/chd/issue/1/2", eser_id: "k1" }],
      },
    });
    await page.locator("[data-article-result]").waitFor({ timeout: 20_000 });
    await scrolls("[data-report-scroll]", "the report");
    await atSizes("doctrine-report", "[data-article-result]");

    await page.getByRole("button", { name: /Değerlendir/ }).click();
    await page.getByRole("button", { name: "4 yıldız" }).click();
    await page.getByRole("button", { name: "Gönder" }).click();
    await page.getByText("Teşekkürler").waitFor({ timeout: 20_000 });

    svc.script("GET /report-chat/messages", { status: 200, json: { messages: [] } });
    svc.script("POST /report-chat/message", { status: 200, headers: { "content-type": "text/event-stream" }, stream: [{ type: "token", text: "Rapora göre " }, { type: "token", text: "iade şarttır." }, { type: "done" }].map(sse) });
    await page.getByRole("button", { name: /Rapor hakkında sor/ }).click();
    await page.getByPlaceholder("Bu rapor hakkında sor...").fill("Kısmi iade yeterli mi?");
    await page.getByPlaceholder("Bu rapor hakkında sor...").press("Enter");
    await page.locator("[data-report-chat]").getByText("iade şarttır.").waitFor({ timeout: 20_000 });
    const asked = await svc.waitForRequest((r) => r.path === "/report-chat/message");
    assert(asked.body?.reportId === "doktrin-1" && asked.body?.reportType === "article", `assistant body ${JSON.stringify(asked.body)}`);
    await page.screenshot({ path: join(artifacts, "doctrine-assistant.png") });
    await page.getByRole("button", { name: "Kapat" }).click();

    // The export is handed to the host, which saves it in the Downloads
    // folder under its own name and shows a toast.
    svc.script("POST /pdf/report", { status: 200, headers: { "content-type": "application/pdf" }, body: "%PDF-1.4\n%rapor\n" });
    await page.getByTitle("İndir").click();
    await page.getByRole("menuitem", { name: /PDF/ }).click();
    const named = /^Doktrin_Analizi_Örgütlü_suçlarda_etkin_pişmanlık_\d{4}-\d{2}-\d{2}\.pdf$/;
    await page.locator("[data-download-toast]").filter({ hasText: "Doktrin_Analizi_" }).waitFor({ timeout: 30_000 });
    const saved = readdirSync(downloadsDir).filter((n) => n.startsWith("Doktrin_Analizi_"));
    assert(saved.length === 1 && named.test(saved[0]), `saved ${JSON.stringify(saved)}`);
    assert(readFileSync(join(downloadsDir, saved[0]), "latin1") === "%PDF-1.4\n%rapor\n", "the saved bytes differ from the service's");
    const exported = await svc.waitForRequest((r) => r.path === "/pdf/report");
    assert(String(exported.body?.content).includes("## Kaynakça"), "the export lacks the bibliography");
  }, { timeoutMs: FOLLOW_MS });
}
