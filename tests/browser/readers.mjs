// Browser checks of the readers, run by app.mjs on its signed-in page: a
// report shown in the preview pane, read the way a lawyer reads it. A source
// marker opens the cited decision with the passage marked, a case number
// that matches a source gets "Oku", the decision's analysis exports as a PDF
// through the host (and a failing export shows the alert), and a literature
// citation opens the work in a document tab at the cited page, its bytes
// fetched by the host from the fake document server.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { bookPdf } from "../fixtures/book-pdf.mjs";

export async function readersChecks({ page, svc, docSite, check, assert, artifacts, chatViaHost, Skip, browserRequests, expectProblems, downloadsDir }) {
  const sse = (record) => `data: ${JSON.stringify(record)}\n\n`;
  const preview = page.getByRole("region", { name: "Önizleme" });
  const needsHost = () => {
    if (!chatViaHost()) throw new Skip("the host's HTTP fetch is still the stub in this build");
  };

  // The article's PDF: its pages are printed 40 to 47, so the cited page 45
  // is PDF page 6, which is also what the link's fragment asks for.
  const articleUrl = "http://dergi.test/kira-uyarlama.pdf";
  const report = {
    type: "report",
    title: "Kira uyarlama raporu",
    content: [
      "## Değerlendirme",
      "",
      "Tahliye için kiracıya ihtar gerekir 【3:ihtarnamenin tebliği zorunludur】.",
      "",
      "Yargıtay 3. Hukuk Dairesi E. 2021/17, K. 2022/5 sayılı kararında aynı görüş benimsenmiştir.",
      "",
      "Yargıtay 9. Hukuk Dairesi E. 2015/999, K. 2016/1 sayılı kararı kaynaklar arasında değildir.",
      "",
      "Doktrinde de aşırı ifa güçlüğü aranır (Yılmaz, s. 45).",
    ].join("\n"),
    sources: [
      { daire: "6. Hukuk Dairesi", esas_no: "2019/100", point_id: 31, collection: "hukuk" },
      { daire: "3. Hukuk Dairesi", esas_no: "2021/17", point_id: 32, collection: "hukuk" },
      { daire: "12. Hukuk Dairesi", esas_no: "2020/55", point_id: 33, collection: "hukuk" },
    ],
    articles: [{ authors: ["Ahmet Yılmaz"], title: "Kira Bedelinin Uyarlanması", pdf_url: articleUrl, first_page: 40, last_page: 47 }],
  };
  const third = {
    daire: "12. Hukuk Dairesi",
    esas_no: "2020/55",
    karar_no: "2021/8",
    tarih: "10.03.2021",
    text: "Dava, kira sözleşmesine dayalı tahliye istemine ilişkindir. Kiracıya ihtarnamenin tebliği zorunludur ve bu yapılmadan tahliye istenemez.\n\nSONUÇ: Hükmün onanmasına karar verilmiştir.",
    paragrafli: false,
  };
  const reportText = () => preview.getByText("Tahliye için kiracıya ihtar gerekir");
  // The report in the pane, opened afresh from its tool step (a fresh stack).
  const openReport = async () => {
    const steps = page.getByRole("button", { name: /Araştırıldı/ }).first();
    await steps.waitFor({ timeout: 20_000 });
    if ((await steps.getAttribute("aria-expanded")) !== "true") await steps.click();
    await page.locator(".zelt-step-button", { hasText: "Aç" }).first().click();
    await reportText().waitFor({ timeout: 20_000 });
  };

  await check("[3] in a report in the pane opens the third source's decision with the cited passage marked", async () => {
    needsHost();
    // The document panel of the earlier checks would cover the preview.
    const hide = page.getByRole("button", { name: "Paneli kapat" });
    if (await hide.isVisible()) await hide.click();
    await page.getByRole("navigation", { name: "Kenar çubuğu" }).getByRole("button", { name: "Yeni sohbet", exact: true }).click();
    await page.getByTestId("home").waitFor();
    const call = { name: "search_cases", call_id: "r-1", args: { query: "kira uyarlama" } };
    svc.script("POST /chat/message", {
      status: 200,
      headers: { "content-type": "text/event-stream" },
      stream: [
        { type: "conversation_id", id: "sohbet-rapor" },
        { type: "tool_start", ...call },
        { ...call, type: "tool_result", summary: "Rapor hazır", preview: report },
        { type: "token", text: "Rapor önizlemede." },
        { type: "done", messageId: "m-rapor" },
      ].map(sse),
    });
    const box = page.getByRole("textbox", { name: /sorunuzu yazın/i });
    await box.fill("Kira uyarlaması için rapor?");
    await page.getByRole("button", { name: "Gönder" }).click();
    await openReport();

    svc.script("GET /source/hukuk/33", { status: 200, json: third });
    const marker = preview.locator('.cite-ref[title="Kaynak 3 - tıkla"]');
    assert((await marker.innerText()).replace(/\s+/g, " ").trim() === "ihtarnamenin tebliği zorunludur[3]", `marker: ${await marker.innerText()}`);
    await marker.click();
    const read = await svc.waitForRequest((r) => r.method === "GET" && r.path === "/source/hukuk/33", 20_000);
    assert(read.headers.authorization?.startsWith("Bearer "), "the decision was read without the user's token");
    const mark = preview.locator("mark.case-highlight");
    await mark.waitFor({ timeout: 20_000 });
    assert((await mark.count()) === 1 && (await mark.innerText()) === "ihtarnamenin tebliği zorunludur", `marked: ${await mark.allInnerTexts()}`);
    await preview.getByRole("heading", { name: /12\. Hukuk Dairesi/ }).first().waitFor();
    await page.screenshot({ path: join(artifacts, "report-citation-decision.png") });
  });

  await check("the decision's analysis lands in the Downloads folder as 'inceleme_…pdf' with the service's bytes and a toast; a 500 shows the alert", async () => {
    needsHost();
    await preview.getByRole("tab", { name: "AI Analiz" }).click();
    svc.script("POST /analyze/case", { status: 200, json: { ozet: "Tahliye için ihtar şarttır.", sonuc: { karar: "ONAMA", gerekce: "İhtar tebliğ edilmiştir." } } });
    await preview.getByRole("button", { name: "İncelemeyi Başlat" }).click();
    await preview.getByText("Tahliye için ihtar şarttır.").waitFor({ timeout: 20_000 });

    const pdf = Buffer.from("%PDF-1.4\n% inceleme\n\u00e7\u00f6z\u00fcm\n%%EOF\n", "latin1");
    svc.script("POST /pdf/analysis", { status: 200, headers: { "content-type": "application/pdf" }, body: pdf });
    await preview.getByRole("button", { name: "İndir" }).click();
    // The page's download glue hands the bytes to the host (save_download):
    // no browser download, a file in the folder and a toast.
    let browserDownload = false;
    const onDownload = () => (browserDownload = true);
    page.on("download", onDownload);
    await preview.getByRole("menuitem", { name: /PDF/ }).click();
    const name = "inceleme_12._Hukuk_Dairesi_2020-55.pdf";
    const toast = page.locator("[data-download-toast]").filter({ hasText: name });
    await toast.waitFor({ timeout: 30_000 });
    page.off("download", onDownload);
    assert((await toast.innerText()).replace(/\s+/g, " ").includes(`İndirildi: ${name} Göster`), `toast: ${await toast.innerText()}`);
    assert(!browserDownload, "the browser downloaded the file itself");
    // Exactly one analysis file: the earlier checks' exports may be there too.
    const analyses = readdirSync(downloadsDir).filter((n) => n.startsWith("inceleme_"));
    assert(JSON.stringify(analyses) === JSON.stringify([name]), `folder: ${readdirSync(downloadsDir)}`);
    assert(readFileSync(join(downloadsDir, name)).equals(pdf), "the saved bytes differ from the service's");
    const box = await page.locator("[data-download-toasts]").boundingBox();
    assert(box && Math.round(box.width) === 340 && box.x + box.width <= 1280 && box.y + box.height <= 800, `toasts at ${JSON.stringify(box)}`);
    await page.screenshot({ path: join(artifacts, "download-toast.png") });
    const sent = await svc.waitForRequest((r) => r.path === "/pdf/analysis");
    assert(sent.headers["x-velorin-client"], "the export did not go through the host");
    assert(
      JSON.stringify(sent.body) ===
        JSON.stringify({ daire: "12. Hukuk Dairesi", esas_no: "2020/55", karar_no: "2021/8", tarih: "10.03.2021", sonuc_karar: "ONAMA", sonuc_gerekce: "İhtar tebliğ edilmiştir.", ozet: "Tahliye için ihtar şarttır." }),
      `export body: ${JSON.stringify(sent.body)}`,
    );

    const dialogs = [];
    const onDialog = (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    };
    page.on("dialog", onDialog);
    try {
      svc.script("POST /pdf/analysis", { status: 500, body: "iç hata" });
      await preview.getByRole("button", { name: "İndir" }).click();
      await preview.getByRole("menuitem", { name: /PDF/ }).click();
      const end = Date.now() + 20_000;
      while (dialogs.length === 0 && Date.now() < end) await page.waitForTimeout(100);
      assert(JSON.stringify(dialogs) === JSON.stringify(["PDF oluşturulurken bir hata oluştu."]), `dialogs: ${JSON.stringify(dialogs)}`);
      await preview.getByRole("button", { name: "İndir" }).and(page.locator(":enabled")).waitFor({ timeout: 10_000 });
    } finally {
      page.off("dialog", onDialog);
    }
    expectProblems(/Analiz PDF hatası:/);
  });

  await check("a case number that matches a source gets 'Oku', which opens that decision; one that matches none gets nothing", async () => {
    needsHost();
    await openReport();
    const oku = preview.getByRole("button", { name: "Oku", exact: true });
    await oku.first().waitFor({ timeout: 10_000 });
    assert((await oku.count()) === 1, `"Oku" buttons: ${await oku.count()}`);
    svc.script("GET /source/hukuk/32", { status: 200, json: { daire: "3. Hukuk Dairesi", esas_no: "2021/17", text: "Kira tespit davasında hakkaniyet indirimi uygulanır.", paragrafli: false } });
    await oku.click();
    await svc.waitForRequest((r) => r.method === "GET" && r.path === "/source/hukuk/32", 20_000);
    await preview.getByText("hakkaniyet indirimi uygulanır").waitFor({ timeout: 20_000 });
    assert((await preview.locator("mark.case-highlight").count()) === 0, "a decision opened by 'Oku' has a marked passage");
    await preview.getByRole("button", { name: "Geri" }).click();
    await reportText().waitFor({ timeout: 10_000 });
  });

  await check("a literature citation in the report opens the work in a document tab at the cited page, fetched by the host", async () => {
    needsHost();
    const pdf = bookPdf({ pages: 8, shift: -39 });
    docSite.script("GET /kira-uyarlama.pdf", { status: 200, headers: { "content-type": "application/pdf" }, body: pdf });
    if (!(await reportText().isVisible())) await openReport();
    const link = preview.getByRole("link", { name: "Yılmaz, s. 45" });
    assert((await link.getAttribute("href")) === `${articleUrl}#page=6`, `href: ${await link.getAttribute("href")}`);
    await link.click();
    const panel = page.getByTestId("doc-panel");
    await panel.getByRole("tab", { name: "Yılmaz", exact: true, selected: true }).waitFor({ timeout: 20_000 });
    await panel.locator('.doc-page[data-page="6"] .textLayer span', { hasText: "Bolum sayfasi 6" }).waitFor({ timeout: 30_000 });
    const end = Date.now() + 20_000;
    while ((await panel.getByLabel("Sayfa", { exact: true }).inputValue()) !== "6") {
      assert(Date.now() < end, `page field: ${await panel.getByLabel("Sayfa", { exact: true }).inputValue()}`);
      await page.waitForTimeout(100);
    }
    const fetched = await docSite.waitForRequest((r) => r.path === "/kira-uyarlama.pdf");
    assert(/Safari/.test(fetched.headers["user-agent"] ?? ""), `the work was not fetched by the host: ${JSON.stringify(fetched.headers)}`);
    assert(!browserRequests.some((r) => r.url.startsWith("http://dergi.test")), "the browser itself asked for the work");
    await page.screenshot({ path: join(artifacts, "report-literature-tab.png") });
    await panel.locator(".doc-tab", { has: page.getByRole("tab", { name: "Yılmaz", exact: true }) }).getByRole("button", { name: "Sekmeyi kapat" }).click();
  });
}
