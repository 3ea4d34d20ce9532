// Browser checks of the case files and the petition writer, run by app.mjs
// on its signed-in page, as a user goes: a document research with two files
// becomes a case file; one topic is researched, the synthesis and the
// petition are made (the service's petition text carries markup that must
// stay text), a draft is kept and the petition is exported as a UDF file;
// an analysis whose case file cannot be written keeps its topic view, where
// a full analysis researches the selected topics and ends in the synthesis;
// and the petition writer is opened from the chat's proposal and followed
// to the finished petition. Screens are shot at a desktop and a narrow size.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { listDocuments, nudgeLater, patchDocument } from "../emulators/emulators.mjs";
import { FOLLOW_MS, LISTEN_MS, screenHelpers } from "./screens.mjs";

export async function caseFileChecks({ page, svc, storage, emu, projectId, uid, check, assert, log, artifacts, chatViaHost, Skip, downloadsDir }) {
  const { open, atSizes, canvasPaints } = screenHelpers({ page, assert, artifacts });
  const confirm = async (title, button) => {
    const dialog = page.getByRole("alertdialog").or(page.getByRole("dialog")).filter({ hasText: title });
    await dialog.waitFor({ timeout: 10_000 });
    await dialog.getByRole("button", { name: button }).click();
  };
  const record = (id) => `users/${uid}/document-analyses/${id}`;
  const uploads = () => storage.requests.filter((r) => r.method === "POST" && r.path.startsWith("/v0/b/"));
  storage.always("POST /v0/b/*", (r) => {
    const name = new URLSearchParams(r.query).get("name") ?? "";
    return { status: 200, json: { name, bucket: "velorin-placeholder.firebasestorage.app", contentType: "application/pdf", size: "10", generation: "1", metageneration: "1" } };
  });
  svc.always("GET /project/documents/quota", { status: 200, json: { canUpload: false, remainingCount: 0, remainingBytes: 0 } });
  svc.always("GET /profile/style", { status: 404, json: { detail: "yok" } });
  const hostile = "T.C.\n\nANKARA 3. İŞ MAHKEMESİ'NE\n\nGönderilmek üzere\n\nAÇIKLAMALAR\nDavalı <img src=x onerror=\"window.__xss=1\"> **kira** ödemedi.\n\n<script>window.__xss=2</script>";

  // The readers' checks leave document tabs open beside every screen: the
  // panel is hidden, so these screens are shot alone.
  const hidePanel = page.getByRole("button", { name: "Paneli kapat" }).first();
  if (await hidePanel.isVisible()) await hidePanel.click({ timeout: 5_000 }).catch(() => {});

  let caseId = null;
  let topicView = false;
  await check("a document research with two files becomes a case file; a topic, the synthesis and the petition are made, a draft kept, and the UDF saved", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    const uploadsBefore = uploads().length;
    await open("/dashboard/search/document", "Dosya araştırması aç");
    await page.getByRole("heading", { name: "Kapsamlı Hukuki Analiz" }).waitFor({ timeout: 20_000 });
    await page.locator("[data-doc-files]").setInputFiles([
      { name: "ihtarname.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\n1 0 obj << /Type /Page >>\n2 0 obj << /Type /Page >>\n") },
      { name: "sozlesme.docx", mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document", buffer: Buffer.alloc(7000, 1) },
    ]);
    await page.getByText("Toplam: ~5 sayfa").waitFor();
    await page.getByRole("textbox").first().fill("Kiracı altı aydır kira ödemiyor; tahliye ve alacak davası açmak istiyorum.");
    await atSizes("document-research-form", "[data-doc-research]");
    svc.script("POST /document/analyze-job", { status: 200, json: { job_id: "analiz-1" } });
    await page.getByRole("button", { name: "Analiz Et" }).click();
    const sent = await svc.waitForRequest((r) => r.path === "/document/analyze-job", 30_000);
    caseId = sent.body.doc_id;
    assert(sent.body.storage_paths.length === 2 && sent.body.storage_paths.every((p) => p.startsWith(`documents/${uid}/${caseId}/file_`)), `paths ${JSON.stringify(sent.body)}`);
    assert(uploads().length === uploadsBefore + 2, `uploads: ${uploads().length - uploadsBefore}`);
    await page.locator("[data-processing]").waitFor({ timeout: 20_000 });
    await svc.advanceJob("analiz-1", {
      status: "completed",
      output: {
        belge_ozeti: "Kira sözleşmesi ve ihtarname",
        belge_ozetleri: [{ dosya_adi: "ihtarname.pdf", ozet: "Ödeme ihtarı." }, { dosya_adi: "sozlesme.docx", ozet: "Aylık 10.000 TL kira." }],
        belge_turu: "Kira sözleşmesi",
        hukuk_dali: "kira_hukuku",
        taraflar: { davaci: "Ayşe Kaya", davali: "Mehmet Demir" },
        izahat: "Temerrüt nedeniyle tahliye koşulları oluşmuş görünüyor.",
        tartisma_sorulari: ["İhtar süresi yeterli mi?"],
        arastirma_konulari: [
          { baslik: "Temerrüt nedeniyle tahliye", arama_sorgusu: "kira temerrüt tahliye", aciklama: "İki haklı ihtar", koleksiyon: "hukuk", oncelik: "cekirdek" },
          { baslik: "Kira alacağı faizi", arama_sorgusu: "kira alacağı faiz", aciklama: "Faiz", koleksiyon: "hukuk", oncelik: "destekleyici" },
        ],
      },
    });
    await page.locator("[data-case-file]").waitFor({ timeout: LISTEN_MS });
    await page.getByRole("heading", { name: "Problem Haritası" }).waitFor({ timeout: LISTEN_MS });

    // One topic researched.
    svc.script("POST /jobs/search", { status: 200, json: { job_id: "konu-1" } });
    await page.locator('[data-topic="0"]').getByRole("button", { name: "Araştır" }).click();
    await confirm("Konuyu araştır", "Araştır");
    const job = await svc.waitForRequest((r) => r.path === "/jobs/search" && r.body?.mode === "document-report", 20_000);
    assert(job.body.doc_id === caseId && job.body.topic_index === 0, `topic job ${JSON.stringify(job.body)}`);
    await page.getByText("Araştırılıyor · 1 konu").waitFor({ timeout: 10_000 });
    await svc.advanceJob("konu-1", {
      status: "completed",
      output: { answer: "Yargıtay'a göre iki haklı ihtar tahliye sebebidir [1].", sources: [{ id: 501, daire: "3. Hukuk Dairesi", esas_no: "2021/5", karar_no: "2022/9", tarih: "01.02.2022" }] },
    });
    await page.locator('[data-topic="0"]').getByText("Hazır").waitFor({ timeout: LISTEN_MS });

    // The synthesis: the service writes it into the file, then ends its job.
    svc.script("POST /document/synthesize-job", { status: 200, json: { job_id: "sentez-1" } });
    await page.getByRole("button", { name: "Mevcut 1 araştırmayla sentezle" }).click();
    await confirm("Sentez raporunu oluştur", "Oluştur");
    await svc.waitForRequest((r) => r.path === "/document/synthesize-job", 20_000);
    await page.getByText("Sentez yazılıyor").waitFor({ timeout: 10_000 });
    await patchDocument(emu.firestoreUrl, projectId, record(caseId), { synthesisReport: "## Sentez Raporu\nTahliye koşulları oluşmuştur 【1:iki haklı ihtar】, faiz de istenebilir 【2】.\n\nYargıtay 3. Hukuk Dairesi E. 2021/5, K. 2022/9 sayılı kararı da bu yöndedir.", synthesisCompletedAt: Date.now(), synthesisJobId: "sentez-1" });
    nudgeLater(emu.firestoreUrl, projectId, record(caseId));
    await svc.advanceJob("sentez-1", { status: "completed", output: {} });
    await page.getByText("ANA ÇIKTI").first().waitFor({ timeout: LISTEN_MS });
    await page.getByText("Sentez yazılıyor").waitFor({ state: "detached", timeout: LISTEN_MS });
    await atSizes("case-file-synthesis", "[data-case-file]");

    // The petition, with markup in the service's text that must stay text.
    svc.script("POST /document/generate-petition", { status: 200, json: { job_id: "dilekce-1" } });
    await page.getByRole("button", { name: "Dilekçeyi oluştur" }).click();
    await confirm("Dilekçeyi oluştur", "Oluştur");
    await svc.waitForRequest((r) => r.path === "/document/generate-petition", 20_000);
    await patchDocument(emu.firestoreUrl, projectId, record(caseId), { petitionText: hostile, petitionJobId: "dilekce-1", petitionGeneratedAt: Date.now() });
    nudgeLater(emu.firestoreUrl, projectId, record(caseId));
    await svc.advanceJob("dilekce-1", { status: "completed", output: {} });
    const petition = page.locator("[data-petition-html]");
    await petition.waitFor({ timeout: LISTEN_MS });
    const shape = await petition.evaluate((el) => ({
      h1: el.querySelector("h1")?.textContent,
      h2: el.querySelector("h2")?.textContent,
      bad: el.querySelectorAll("img, script").length,
      text: el.textContent,
      xss: window.__xss ?? null,
    }));
    assert(shape.h1 === "ANKARA 3. İŞ MAHKEMESİ'NEGönderilmek üzere" && shape.h2 === "AÇIKLAMALAR", `petition headings ${JSON.stringify(shape)}`);
    assert(shape.bad === 0 && shape.xss === null && shape.text.includes("<img src=x"), `markup ran: ${JSON.stringify(shape)}`);
    await atSizes("case-file-petition", "[data-case-file]");

    // A draft is kept for the petition's job, once.
    let drafts = [];
    for (let i = 0; i < 120 && drafts.length === 0; i++) {
      if (i) await page.waitForTimeout(250);
      drafts = await listDocuments(emu.firestoreUrl, projectId, `users/${uid}/drafts`);
    }
    assert(drafts.length === 1 && drafts[0].fields.petitionJobId.stringValue === "dilekce-1" && drafts[0].fields.content.stringValue.includes("&lt;img"), `drafts: ${JSON.stringify(drafts).slice(0, 400)}`);

    // The UDF export lands in the Downloads folder.
    svc.script("POST /draft/export/udf", { status: 200, headers: { "content-type": "application/octet-stream" }, body: "UDF-dilekce" });
    await page.getByRole("button", { name: "UDF indir" }).click();
    const req = await svc.waitForRequest((r) => r.path === "/draft/export/udf", 20_000);
    assert(req.body.title === "Kira sözleşmesi" && req.body.html_content.includes("<h2>AÇIKLAMALAR</h2>"), `export body ${JSON.stringify(req.body).slice(0, 300)}`);
    let saved = [];
    for (let i = 0; i < 60 && saved.length === 0; i++) {
      if (i) await page.waitForTimeout(250);
      saved = readdirSync(downloadsDir).filter((n) => n.startsWith("Kira_sözleşmesi") && n.endsWith(".udf"));
    }
    assert(saved.length === 1 && readFileSync(join(downloadsDir, saved[0]), "utf8") === "UDF-dilekce", `saved: ${JSON.stringify(saved)}`);

    // A decision cited by the synthesis opens with its official source
    // link, the favourite control and its downloads; "back" returns.
    await page.locator("[data-case-file] .rounded-xl").filter({ hasText: "ANA ÇIKTI" }).getByRole("button", { name: "Oku" }).click();
    await page.locator("[data-right-pane]").getByRole("button", { name: "Oku", exact: true }).click();
    const link = page.locator("[data-right-pane] [data-source-link]");
    await link.waitFor({ timeout: 10_000 });
    assert((await link.getAttribute("href")).endsWith("/ictihat/501"), `source link ${await link.getAttribute("href")}`);
    await page.locator("[data-right-pane]").getByTitle("Favorilere ekle").waitFor({ timeout: 10_000 });
    await page.locator("[data-right-pane]").getByTitle("İndir").waitFor({ timeout: 10_000 });
    // The decision's buttons keep each label on one line, the row wrapping
    // between buttons on a narrow window.
    const actions = page.locator("[data-right-pane] [data-case-actions]");
    await atSizes("case-file-decision", "[data-case-file]", async (size) => {
      await actions.scrollIntoViewIfNeeded();
      const row = await actions.evaluate((el) =>
        [...el.children].map((c) => {
          const tops = new Set();
          const walk = document.createTreeWalker(c, NodeFilter.SHOW_TEXT);
          for (let n = walk.nextNode(); n; n = walk.nextNode()) {
            if (!n.textContent.trim() || !n.parentElement.getClientRects().length) continue;
            const r = document.createRange();
            r.selectNodeContents(n);
            for (const q of r.getClientRects()) if (q.width > 0) tops.add(Math.round(q.top));
          }
          const b = c.getBoundingClientRect();
          return { label: c.textContent.trim() || c.querySelector("[title]")?.title, lines: tops.size, top: Math.round(b.top), right: Math.round(b.right), height: Math.round(b.height) };
        }),
      );
      log(`  decision buttons at ${size}: ${row.map((b) => `${b.label} (${b.lines} line, top ${b.top}, h ${b.height})`).join("; ")}`);
      assert(row.length >= 4 && row.every((b) => b.lines <= 1), `${size}: a label wraps: ${JSON.stringify(row)}`);
      assert(row.every((b) => b.right <= page.viewportSize().width), `${size}: a button reaches past the window: ${JSON.stringify(row)}`);
      await page.screenshot({ path: join(artifacts, `case-file-decision-actions-${size}.png`) });
    });
    await page.locator("[data-right-pane]").getByRole("button", { name: "Geri", exact: true }).click();
    await page.locator("[data-right-pane]").getByText("ANA ÇIKTI").waitFor({ timeout: 10_000 });

    // The synthesis's source markers: one opens its decision with the cited
    // passage; one past the file's sources is plain text.
    const pane = page.locator("[data-right-pane]");
    assert((await pane.getByTitle("Kaynak 2 - tıkla").count()) === 0 && (await pane.getByText("[2]", { exact: true }).count()) === 1, "a marker past the sources is not plain text");
    await pane.getByTitle("Kaynak 1 - tıkla").click();
    await link.waitFor({ timeout: 10_000 });
    assert((await link.getAttribute("href")).endsWith("/ictihat/501"), `marker's source link ${await link.getAttribute("href")}`);
    await pane.getByRole("button", { name: "Geri", exact: true }).click();
    await pane.getByText("ANA ÇIKTI").waitFor({ timeout: 10_000 });
  }, { timeoutMs: FOLLOW_MS });

  await check("Dosyalarım lists the case file with its counts and renames it", async () => {
    if (!caseId) throw new Skip("no case file was made");
    await page.getByRole("link", { name: "← Dosyalarım" }).click();
    const row = page.locator("[data-case-row]").first();
    await row.waitFor({ timeout: 20_000 });
    await row.getByText("Ayşe Kaya — Mehmet Demir").waitFor();
    await row.getByText("2 konu").waitFor();
    await row.getByRole("button", { name: "Yeniden adlandır" }).click();
    await row.getByLabel("Dosya adı").fill("Demir tahliye");
    await row.getByLabel("Dosya adı").press("Enter");
    await row.getByRole("link", { name: "Demir tahliye" }).waitFor({ timeout: 20_000 });
    await atSizes("case-file-list", "[data-case-list]");
  });

  await check("an analysis whose case file cannot be written stays on its own topic view", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    await open("/dashboard/search/document", "Dosya araştırması aç");
    await page.getByRole("heading", { name: "Kapsamlı Hukuki Analiz" }).waitFor({ timeout: 20_000 });
    await page.getByRole("textbox").first().fill("Kiracı ödemiyor.");
    svc.script("POST /document/analyze-job", { status: 200, json: { job_id: "analiz-yok" } });
    await page.getByRole("button", { name: "Analiz Et" }).click();
    await svc.waitForRequest((r) => r.path === "/document/analyze-job" && r.body?.doc_id !== caseId, 30_000);
    // The service names a record that does not exist: the page cannot
    // complete it, so the analysis stays here.
    await svc.advanceJob("analiz-yok", {
      status: "completed",
      output: {
        docId: "olmayan-kayit",
        izahat: "Temerrüt oluşmuş görünüyor.\n\nİhtar süresi dolmuştur.",
        tartisma_sorulari: ["İhtar süresi yeterli mi?"],
        madde_metinleri: [{ kisaltma: "TBK", madde_no: 315, text: "Kiracı kira bedelini ödemezse…" }, { kisaltma: "TBK", madde_no: 999, not_found: true }],
        arastirma_konulari: [
          { baslik: "Temerrüt nedeniyle tahliye", arama_sorgusu: "kira temerrüt tahliye", aciklama: "İki haklı ihtar", koleksiyon: "hukuk", oncelik: "cekirdek" },
          { baslik: "Kira alacağı faizi", arama_sorgusu: "kira alacağı faiz", koleksiyon: "hukuk", oncelik: "destekleyici" },
        ],
      },
    });
    await page.getByRole("heading", { name: "Analiz Tamamlandı" }).waitFor({ timeout: LISTEN_MS });
    await page.locator("[data-toast]").filter({ hasText: "Belge kaydı oluşturulamadı" }).waitFor({ timeout: 20_000 });
    await page.getByText("2 madde · güncel metinler").waitFor({ timeout: 10_000 });
    assert((await page.locator("[data-doc-topic]").count()) === 2, "two topic cards");
    await atSizes("document-research-topics", "[data-topics]");
    topicView = true;
  });

  await check("the topic view's full analysis researches the selected topics in both kinds, then the synthesis appears", async () => {
    if (!topicView) throw new Skip("the topic view did not open");
    const cards = page.locator("[data-doc-topic]");
    // The core topic comes selected; the user adds the other one.
    await cards.nth(1).getByRole("checkbox").check();
    await page.getByText("2 konu seçili").waitFor({ timeout: 10_000 });
    await page.getByRole("radio", { name: "İkisi birden" }).click();
    const names = { "kira temerrüt tahliye": "tahliye", "kira alacağı faiz": "faiz" };
    for (let i = 0; i < 4; i++) svc.script("POST /jobs/search", (r) => ({ status: 200, json: { job_id: `tam-${r.body.mode}-${names[r.body.query]}` } }));
    const before = svc.requests.length;
    const started = () => svc.requests.slice(before).filter((r) => r.path === "/jobs/search");
    await page.getByRole("button", { name: "Seçili Konuları Araştır ve Sentezle" }).click();
    for (let i = 0; i < 80 && started().length < 4; i++) await page.waitForTimeout(250);
    const kinds = started().map((r) => `${r.body.mode} ${names[r.body.query]} ${r.body.doc_id ?? "-"}`).sort();
    assert(
      JSON.stringify(kinds) === JSON.stringify(["document-report faiz olmayan-kayit", "document-report tahliye olmayan-kayit", "literature faiz -", "literature tahliye -"]),
      `started ${JSON.stringify(kinds)}`,
    );
    await page.locator("[data-synthesis-state]").getByText("Konular araştırılıyor").waitFor({ timeout: 10_000 });
    await cards.nth(1).locator("[data-literature-state]").getByText("Araştırılıyor").waitFor({ timeout: 10_000 });
    assert(await page.getByRole("button", { name: "Seçili Konuları Araştır ve Sentezle" }).isDisabled(), "the full analysis can be started twice");
    await atSizes("document-research-full-analysis", "[data-topics]");

    svc.script("POST /document/synthesize", { status: 200, json: { report: "## Sentez Raporu\nTahliye koşulları oluşmuştur; kira alacağına temerrüt faizi işler." } });
    const answer = (what) => ({ status: "completed", output: { answer: `${what} hakkında bulgular.`, sources: [] } });
    await svc.advanceJob("tam-document-report-tahliye", answer("Tahliye"));
    await svc.advanceJob("tam-literature-tahliye", answer("Tahliye literatürü"));
    await svc.advanceJob("tam-document-report-faiz", { status: "failed", error: { message: "Kaynak bulunamadı" } });
    await cards.nth(0).locator("[data-literature-state]").getByText("Hazır").waitFor({ timeout: LISTEN_MS });
    await cards.nth(1).getByText("Kaynak bulunamadı").waitFor({ timeout: LISTEN_MS });
    assert(!svc.requests.some((r) => r.path === "/document/synthesize"), "the synthesis started before every topic finished");
    await svc.advanceJob("tam-literature-faiz", answer("Faiz literatürü"));
    const synth = await svc.waitForRequest((r) => r.path === "/document/synthesize", LISTEN_MS);
    assert(synth.body.doc_id === "olmayan-kayit", `synthesis body ${JSON.stringify(synth.body)}`);
    const view = page.locator("[data-doc-synthesis]");
    await view.getByText("kira alacağına temerrüt faizi işler").waitFor({ timeout: LISTEN_MS });
    await page.locator("[data-synthesis-state]").getByText("Sentez raporu hazır").waitFor();
    await view.scrollIntoViewIfNeeded();
    await atSizes("document-research-synthesis", "[data-topics]");
    await page.getByRole("button", { name: "Yeni Analiz" }).click();
    await page.getByRole("heading", { name: "Kapsamlı Hukuki Analiz" }).waitFor({ timeout: 10_000 });
  }, { timeoutMs: FOLLOW_MS });

  await check("the chat's petition proposal opens the writer filled in, and the job is followed to the finished petition", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    const sse = (r) => `data: ${JSON.stringify(r)}\n\n`;
    svc.script("POST /chat/message", {
      status: 200,
      headers: { "content-type": "text/event-stream" },
      stream: [
        { type: "conversation_id", id: "sohbet-dilekce" },
        { type: "token", text: "Tahliye için dilekçe yazılabilir." },
        { type: "done", messageId: "m-dilekce", nextStep: { type: "dilekce", summary: "Kiracı altı aydır kira ödemiyor, tahliye istiyorum." } },
      ].map(sse),
    });
    await page.getByRole("button", { name: "Yeni sohbet" }).click();
    await page.getByRole("textbox", { name: /sorunuzu yazın/i }).fill("Kiracım kira ödemiyor");
    await page.getByRole("button", { name: "Gönder" }).click();
    await page.getByRole("button", { name: "Dilekçe modülüne aktar" }).click();
    await page.locator("[data-from-chat]").waitFor({ timeout: 20_000 });
    const box = page.getByRole("textbox", { name: "Durumunu anlat" });
    assert((await box.inputValue()) === "Kiracı altı aydır kira ödemiyor, tahliye istiyorum.", "the proposal's text did not arrive");
    await page.locator("[data-petition-files]").setInputFiles([{ name: "ihtar.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\n") }]);
    await atSizes("petition-form", "[data-petition-form]");
    svc.script("POST /dilekce/full-flow", { status: 200, json: { job_id: "akis-1" } });
    const before = uploads().length;
    await page.getByRole("button", { name: "Dilekçe Yaz", exact: true }).click();
    const flow = await svc.waitForRequest((r) => r.path === "/dilekce/full-flow", 30_000);
    assert(flow.body.include_doctrine === false && flow.body.storage_paths.length === 1 && flow.body.storage_paths[0] === `documents/${uid}/${flow.body.doc_id}/file_0.pdf`, `flow body ${JSON.stringify(flow.body)}`);
    assert(uploads().length === before + 1, "the document was not uploaded");
    await svc.advanceJob("akis-1", { status: "processing", progress: { stage: "researching", topics_total: 4, topics_done: 1, topics_count: 4 } });
    await page.getByText("1 / 4 konu tamamlandı").waitFor({ timeout: LISTEN_MS });
    await page.getByRole("img", { name: /Dilekçe hazırlama akışı/ }).waitFor();
    // It stays up while the petition is written: painted at most 30 times a second.
    const rate = await canvasPaints("fillRect");
    assert(rate >= 5 && rate <= 33, `the petition's flow is painted ${rate} times a second`);
    await page.waitForTimeout(600);
    await atSizes("petition-waiting", "[data-petition-waiting]");
    await patchDocument(emu.firestoreUrl, projectId, record(flow.body.doc_id), { userIntent: flow.body.text, belge_turu: "Tahliye", petitionText: "İSTANBUL 5. SULH HUKUK MAHKEMESİ'NE\n\nSONUÇ VE İSTEM\nTahliyesine karar verilmesini arz ederim.", petitionJobId: "akis-1", createdAt: new Date() });
    nudgeLater(emu.firestoreUrl, projectId, record(flow.body.doc_id));
    await svc.advanceJob("akis-1", { status: "completed", output: { doc_id: flow.body.doc_id }, progress: { stage: "completed" } });
    await page.locator("[data-petition-html]").getByRole("heading", { name: "SONUÇ VE İSTEM" }).waitFor({ timeout: LISTEN_MS });
  }, { timeoutMs: FOLLOW_MS });
}
