// Browser checks of the chat home's right column and the research cards,
// run by app.mjs on its signed-in page: a proposal under an answer starts a
// job that the fake service advances in the Firestore emulator until the
// card offers "Raporu aç"; a decision of a "cases" preview opens from the
// service and goes back; the column's drag width is remembered and a double
// click resets it.
import { join } from "node:path";

import { FOLLOW_MS, LISTEN_MS } from "./screens.mjs";

export async function rightPaneChecks({ page, svc, check, assert, artifacts, chatViaHost, Skip }) {
  const sse = (record) => `data: ${JSON.stringify(record)}\n\n`;
  const conversationId = "sohbet-sag";
  const casesPreview = {
    type: "cases",
    title: "2 karar bulundu",
    cases: [
      { point_id: 17, collection: "hukuk", daire: "3. Hukuk Dairesi", esas_no: "2021/17", karar_no: "2022/5", tarih: "01.02.2022", summary: "Kira tespitine ilişkin karar." },
      { point_id: 18, collection: "hukuk", daire: "6. Hukuk Dairesi", esas_no: "2020/3", summary: "Tahliye." },
    ],
  };
  const call = { name: "search_cases", call_id: "s-1", args: { query: "kira tespit" } };
  const preview = page.getByRole("region", { name: "Önizleme" });
  const column = page.getByTestId("right-column");
  const openCasesPreview = async () => {
    const steps = page.getByRole("button", { name: /Araştırıldı/ }).first();
    await steps.waitFor({ timeout: 20_000 });
    if ((await steps.getAttribute("aria-expanded")) !== "true") await steps.click();
    await page.locator(".zelt-step-button", { hasText: "Aç" }).first().click();
    await preview.getByText("2 karar bulundu").waitFor({ timeout: 10_000 });
  };

  await check("a proposal under an answer starts a report job whose card follows it to 'Raporu aç' and binds the report", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    svc.script("POST /chat/message", {
      status: 200,
      headers: { "content-type": "text/event-stream" },
      stream: [
        { type: "conversation_id", id: conversationId },
        { type: "tool_start", ...call },
        { ...call, type: "tool_result", summary: "2 karar", preview: casesPreview },
        { type: "token", text: "Kira tespitinde hakkaniyet indirimi uygulanır." },
        { type: "done", messageId: "m-oneri", nextStep: { type: "report", query: "kira tespit davası hakkaniyet indirimi", collection: "hukuk" } },
      ].map(sse),
    });
    await page.getByRole("button", { name: "Yeni sohbet" }).click();
    const box = page.getByRole("textbox", { name: /sorunuzu yazın/i });
    await box.fill("Kira tespitinde indirim?");
    await page.getByRole("button", { name: "Gönder" }).click();
    await page.getByText("Daha derinlemesine, kapsamlı bir analiz ister misiniz?").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "İçtihat Raporu", exact: true }).click();
    await page.getByRole("button", { name: "Başlat" }).click();
    const sent = await svc.waitForRequest((r) => r.path === "/jobs/search");
    assert(
      JSON.stringify(sent.body) ===
        JSON.stringify({
          query: "kira tespit davası hakkaniyet indirimi",
          collection: "hukuk",
          collections: ["hukuk"],
          mode: "report",
          conversation_id: conversationId,
          message_id: "m-oneri",
        }),
      `job request body: ${JSON.stringify(sent.body)}`,
    );
    const card = page.locator("[data-rapor-durum]");
    await card.waitFor({ timeout: 20_000 });
    const jobId = "job-1";
    const base = { input: sent.body, userId: "u", mode: "report", createdAt: new Date(Date.now() - 65_000) };
    await svc.advanceJob(jobId, { ...base, status: "processing", progress: { stage: "rerank" } });
    await page.locator('[data-rapor-durum="calisiyor"]').waitFor({ timeout: LISTEN_MS });
    const bar = await page.getByRole("progressbar", { name: "Rapor hazırlanıyor" }).getAttribute("aria-valuenow");
    assert(Number(bar) >= 50 && Number(bar) <= 72, `progress at the third of four stages: ${bar}`);
    // On screen the track spans the card and its filled part shows the
    // value (the bar eases for a second after each change).
    await page.waitForTimeout(1200);
    const shown = await page.getByRole("progressbar", { name: "Rapor hazırlanıyor" }).evaluate((track) => {
      const t = track.getBoundingClientRect(), f = track.firstElementChild.getBoundingClientRect(), c = track.closest("[data-rapor-durum]").getBoundingClientRect();
      return { track: t.width, card: c.width, height: t.height, filled: f.width / t.width, value: Number(track.getAttribute("aria-valuenow")) / 100, inside: f.left >= t.left && f.right <= t.right + 0.5 };
    });
    assert(shown.track > shown.card * 0.8 && shown.height >= 3 && shown.inside && Math.abs(shown.filled - shown.value) < 0.05, `the progress bar on screen: ${JSON.stringify(shown)}`);
    await page.screenshot({ path: join(artifacts, "job-card-running.png") });
    await svc.advanceJob(jobId, {
      ...base,
      status: "completed",
      completedAt: new Date(),
      searchId: "arama-1",
      kisaOzet: "Hakkaniyet indirimi kira tespitinde uygulanır.",
      output: { answer: "## Sonuç\n\nHakkaniyet indirimi uygulanır.", sources: [{ id: 17, daire: "3. Hukuk Dairesi", esas_no: "2021/17" }] },
    });
    await page.locator('[data-rapor-durum="hazir"]').waitFor({ timeout: LISTEN_MS });
    await page.screenshot({ path: join(artifacts, "job-card-ready.png") });

    svc.script("POST /chat/conversations/sohbet-sag/bind-report", { status: 200, json: { data: { searchId: "arama-1", baslik: "Kira" } } });
    await page.getByRole("button", { name: "Bu rapor hakkında sor" }).click();
    await page.getByText("Sohbete bağlı — sorunuzu yazın").waitFor({ timeout: 20_000 });
    const bind = await svc.waitForRequest((r) => r.path === "/chat/conversations/sohbet-sag/bind-report");
    assert(bind.body?.searchId === "arama-1", `bind body: ${JSON.stringify(bind.body)}`);

    await page.getByRole("button", { name: /Raporu aç/ }).click();
    await preview.getByText("Hakkaniyet indirimi uygulanır.").waitFor({ timeout: 20_000 });
    await page.screenshot({ path: join(artifacts, "job-report-preview.png") });
  }, { timeoutMs: FOLLOW_MS });

  await check("a decision opened from a 'cases' preview is read from the service, and the back button returns to the list", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    await openCasesPreview();
    svc.script("GET /source/hukuk/17", { status: 200, json: { text: "T.C. YARGITAY 3. HUKUK DAİRESİ kararının tam metni.", paragrafli: false } });
    await preview.getByText("Kira tespitine ilişkin karar.").click();
    const read = await svc.waitForRequest((r) => r.method === "GET" && r.path === "/source/hukuk/17");
    assert(read.headers.authorization?.startsWith("Bearer "), "the decision was read without the user's token");
    await preview.getByText("kararının tam metni").waitFor({ timeout: 20_000 });
    await page.screenshot({ path: join(artifacts, "preview-decision.png") });
    await preview.getByRole("button", { name: "Geri" }).click();
    await preview.getByText("2 karar bulundu").waitFor();
  });

  await check("dragging the column's edge widens it, the width survives a reload, and a double click resets it", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    await preview.waitFor();
    const handle = page.getByTestId("pane-resize-handle");
    const before = (await column.boundingBox()).width;
    const h = await handle.boundingBox();
    const y = h.y + h.height / 2;
    await page.mouse.move(h.x + 5, y);
    await page.mouse.down();
    await page.mouse.move(h.x - 40, y, { steps: 4 });
    const mid = await page.evaluate(() => localStorage.getItem("zelt:right-widths"));
    await page.mouse.move(h.x - 75, y, { steps: 4 });
    await page.mouse.up();
    const saved = JSON.parse(await page.evaluate(() => localStorage.getItem("zelt:right-widths")));
    assert(mid === null || !JSON.parse(mid).preview, `the width was saved during the drag: ${mid}`);
    assert(Math.abs(saved.preview - (before + 80)) <= 2, `saved ${JSON.stringify(saved)} after dragging from ${before}`);
    await page.waitForTimeout(400);
    assert(Math.abs((await column.boundingBox()).width - saved.preview) <= 1, "the column did not take the dragged width");

    // The reload reopens the conversation from the service.
    svc.script(`GET /chat/conversations/${conversationId}/messages`, {
      status: 200,
      json: {
        hasMore: false,
        messages: [
          { id: "m-soru", role: "user", content: "Kira tespitinde indirim?" },
          { id: "m-oneri", role: "assistant", content: "Kira tespitinde hakkaniyet indirimi uygulanır.", toolCalls: [{ name: call.name, args: call.args, result_summary: "2 karar", preview: casesPreview }] },
        ],
      },
    });
    await page.reload({ waitUntil: "load" });
    await page.getByTestId("main-layout").waitFor({ timeout: 30_000 });
    await openCasesPreview();
    await page.waitForTimeout(400);
    assert(Math.abs((await column.boundingBox()).width - saved.preview) <= 1, "the width was not remembered after a reload");

    await page.getByTestId("pane-resize-handle").dblclick();
    await page.waitForTimeout(400);
    const after = JSON.parse(await page.evaluate(() => localStorage.getItem("zelt:right-widths")));
    assert(!("preview" in after), `the reset left a stored width: ${JSON.stringify(after)}`);
    assert(Math.abs((await column.boundingBox()).width - before) <= 2, `the reset width ${(await column.boundingBox()).width} is not the default ${before}`);
  });
}
