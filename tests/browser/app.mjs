#!/usr/bin/env node
// Browser tests of the web interface's account and frame: a test build of
// the page (origins on 127.0.0.1) in headless Chromium, against the real
// host core (velorin-testhost), the fake backend and the real Auth and
// Firestore emulators. Nothing leaves 127.0.0.1.
//
//   node tests/browser/app.mjs
//
// The test host serves its embedded (product) page; this runner builds the
// test page once and hands its files to the browser in place of the
// embedded ones, keeping the test host's own response headers, with the
// emulators' loopback origins added to the page's connect sources.
//
// Ends with "N passed, N failed[, N skipped]".
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { createAuthAccount, firestoreAvailable, freePort, putDocument, startEmulators } from "../emulators/emulators.mjs";
import { startFakeService } from "../fake-service/server.mjs";
import { bookPdf } from "../fixtures/book-pdf.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const testhostPath = resolve(process.env.VZ_TESTHOST || join(root, "build/src/testhost/velorin-testhost"));
const chromiumPath = process.env.VZ_CHROMIUM || "/usr/bin/chromium";
const artifacts = resolve(process.env.VZ_ARTIFACTS || join(root, "artifacts/browser"));
const version = readFileSync(join(root, "VERSION"), "utf8").trim();

const cleanups = [];
let passed = 0;
let failed = 0;
let skipped = 0;
const log = (line) => process.stdout.write(line + "\n");

async function cleanup() {
  while (cleanups.length) {
    try {
      await cleanups.pop()();
    } catch (e) {
      log(`# cleanup: ${e?.message ?? e}`);
    }
  }
}
for (const sig of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.on(sig, async () => {
    await cleanup();
    log(`${passed} passed, ${failed + 1} failed`);
    process.exit(1);
  });
}

// A stray rejection must not end the run before the emulators are stopped.
process.on("unhandledRejection", (e) => log(`# unhandled rejection: ${e?.message ?? e}`));

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([promise, new Promise((_, rej) => (timer = setTimeout(() => rej(new Error(`${what}: timed out after ${ms} ms`)), ms)))]).finally(() =>
    clearTimeout(timer),
  );
}

class Skip extends Error {}

// What a failed check leaves behind: a screenshot and the page's last
// console lines.
let currentPage = null;
const consoleLines = [];
async function evidence(name) {
  const file = join(artifacts, `failed-${name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60)}.png`);
  await currentPage?.screenshot({ path: file }).catch(() => {});
  return `  screenshot: ${file}\n  console:\n    ${consoleLines.slice(-15).join("\n    ")}`;
}

async function check(name, fn) {
  try {
    await withTimeout(Promise.resolve().then(fn), 90_000, name);
    passed++;
    log(`ok - ${name}`);
  } catch (e) {
    if (e instanceof Skip) {
      skipped++;
      log(`skip - ${name}: ${e.message}`);
      return;
    }
    failed++;
    log(`not ok - ${name}\n  ${String(e?.stack ?? e).split("\n").join("\n  ")}\n${await evidence(name)}`);
  }
}

function assert(cond, message) {
  if (!cond) throw new Error(message);
}

function buildTestPage(outDir, env) {
  const r = spawnSync("npx", ["--no", "--", "vite", "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], {
    cwd: join(root, "web"),
    env: { ...process.env, ...env, VZ_WEB_TARGET: "test" },
    encoding: "utf8",
    timeout: 180_000,
  });
  if (r.status !== 0) throw new Error(`test page build failed: ${r.stderr || r.stdout}`);
}

async function startTesthost(env) {
  const child = spawn(testhostPath, ["--watch-stdin"], { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, ...env } });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr = (stderr + d).slice(-50_000)));
  const exited = new Promise((r) => child.once("exit", r));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      if (!(await Promise.race([exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 5000))]))) {
        child.kill("SIGKILL");
        await exited;
      }
    }
  });
  const info = await withTimeout(
    new Promise((res, rej) => {
      let out = "";
      child.stdout.on("data", (d) => {
        out += d;
        const m = /^VZ_TESTHOST port=(\d+) token=([0-9a-f]{32})$/m.exec(out);
        if (m) res({ port: Number(m[1]), token: m[2] });
      });
      child.once("error", rej);
      exited.then(() => rej(new Error(`test host ended early: ${stderr}`)));
    }),
    30_000,
    "test host start",
  );
  return { ...info, stderr: () => stderr };
}

// The test page's files in place of the embedded ones, with the test
// host's headers; its policy gains the loopback origins of the services.
async function serveTestPage(context, origin, distDir, connectOrigins) {
  await context.route(
    (url) => url.origin === origin && !url.pathname.startsWith("/__zelt/"),
    async (route) => {
      const url = new URL(route.request().url());
      const file = join(distDir, url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname));
      if (!file.startsWith(distDir) || !existsSync(file)) return route.fulfill({ status: 404, body: "" });
      const original = await route.fetch({ url: `${origin}/index.html` });
      const headers = { ...original.headers() };
      delete headers["content-length"];
      delete headers["content-encoding"];
      if (headers["content-security-policy"])
        headers["content-security-policy"] = headers["content-security-policy"].replace(/connect-src ([^;]*)/, (_, s) => `connect-src ${s} ${connectOrigins.join(" ")}`);
      const types = { html: "text/html", js: "text/javascript", mjs: "text/javascript", css: "text/css", woff2: "font/woff2", woff: "font/woff" };
      headers["content-type"] = types[file.split(".").pop()] ?? "application/octet-stream";
      if (!file.endsWith(".html")) delete headers["content-security-policy"];
      await route.fulfill({ status: 200, headers, body: readFileSync(file) });
    },
  );
}

async function main() {
  if (!existsSync(chromiumPath)) return void log(`skipped: Chromium not found at ${chromiumPath}`);
  if (!existsSync(testhostPath)) {
    failed++;
    return void log(`not ok - test host executable missing: ${testhostPath}`);
  }
  if (!firestoreAvailable()) {
    skipped++;
    return void log("skipped: the Firestore emulator (google-cloud-cli-firestore-emulator) is not installed; the account tests need it");
  }

  const scratch = mkdtempSync(join(tmpdir(), "vz-app-browser-"));
  cleanups.push(() => rmSync(scratch, { recursive: true, force: true }));
  mkdirSync(artifacts, { recursive: true });

  const projectId = "demo-velorin-zelt";
  const emu = await startEmulators({ projectId });
  cleanups.push(() => emu.stop());
  const jobs = {
    create: (id, fields) => putDocument(emu.firestoreUrl, projectId, `jobs/${id}`, fields),
    update: (id, fields) => putDocument(emu.firestoreUrl, projectId, `jobs/${id}`, fields),
  };
  const svc = await startFakeService({ jobs });
  cleanups.push(() => svc.stop());
  const site = await startFakeService();
  cleanups.push(() => site.stop());
  // Outside documents: the host's fetcher refuses loopback addresses, so it
  // reaches this server as its proxy (from the environment, as a user's
  // proxy would be), asking for public-looking names.
  const docSite = await startFakeService();
  cleanups.push(() => docSite.stop());

  // One value for each origin, given to the page's build and the host alike.
  const origins = {
    VELORIN_ZELT_API_URL: svc.url,
    VELORIN_ZELT_WEBSITE_URL: site.url,
    VZ_AUTH_EMULATOR: emu.authUrl,
    VZ_FIRESTORE_EMULATOR: emu.firestoreUrl,
  };
  const dist = join(scratch, "dist");
  buildTestPage(dist, origins);
  const host = await startTesthost({ ...origins, VELORIN_ZELT_DATA_DIR: join(scratch, "data"), http_proxy: docSite.url, no_proxy: "127.0.0.1,localhost" });
  const origin = `http://127.0.0.1:${host.port}`;

  const require = createRequire(join(root, "web/package.json"));
  const { chromium } = require("playwright-core");
  const profile = join(scratch, "profile");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      // The page's files come from this runner, which the browser counts as
      // a public origin; every service here is on loopback.
      "--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessSendPreflights,PrivateNetworkAccessRespectPreflightResults,BlockInsecurePrivateNetworkRequests"],
  });
  cleanups.push(() => withTimeout(context.close(), 10_000, "browser close"));
  await serveTestPage(context, origin, dist, [emu.authUrl, emu.firestoreUrl, site.url]);

  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  const browserRequests = [];
  currentPage = page;
  page.on("pageerror", (e) => problems.push(e.message));
  page.on("console", (m) => consoleLines.push(`${m.type()}: ${m.text()}`.slice(0, 300)));
  page.on("console", (m) => {
    const t = m.text();
    if (m.type() === "error" && !t.startsWith("Failed to load resource")) problems.push(t);
    if (/Content Security Policy|Refused to/i.test(t)) problems.push(t);
  });
  page.on("request", (r) => browserRequests.push({ url: r.url(), headers: r.headers() }));

  const email = "deniz@example.com";
  const uid = await createAuthAccount(emu.authUrl, email, "Gizli-sifre-42");
  await putDocument(emu.firestoreUrl, projectId, `users/${uid}`, { email, displayName: "Deniz Aksoy", source: "invite" });

  await check("a member created in the Auth emulator signs in and the main layout shows", async () => {
    await page.goto(`${origin}/?zelt-token=${host.token}`, { waitUntil: "load" });
    await page.getByRole("heading", { name: "Tekrar hoş geldiniz" }).waitFor({ timeout: 30_000 });
    await page.screenshot({ path: join(artifacts, "sign-in.png") });
    await page.getByLabel("E-posta").fill(email);
    await page.getByLabel("Şifre", { exact: true }).fill("yanlis-sifre");
    await page.getByRole("button", { name: "Giriş yap" }).click();
    // The Auth emulator names the case; the live service may say only
    // "invalid credential".
    await page.getByText(/^(Yanlış şifre\.|Geçersiz giriş bilgileri\.)$/).waitFor({ timeout: 20_000 });
    assert((await page.getByLabel("E-posta").inputValue()) === email, "the e-mail was lost after a failed attempt");
    await page.getByLabel("Şifre", { exact: true }).fill("Gizli-sifre-42");
    await page.getByRole("button", { name: "Giriş yap" }).click();
    await page.getByTestId("main-layout").waitFor({ timeout: 30_000 });
    await page.getByRole("heading", { name: /Bugün neyi araştıralım\?/ }).waitFor({ timeout: 30_000 });
    await page.screenshot({ path: join(artifacts, "main-layout.png") });
  });

  await check(`a backend request goes through the host with "X-Velorin-Client: zelt/${version}", another origin's does not`, async () => {
    const result = await page.evaluate(
      async ([api, other]) => {
        const out = {};
        try {
          const res = await fetch(`${api}/chat/message`, { method: "POST", headers: { "content-type": "application/json" }, body: "{}" });
          out.api = res.status;
        } catch (e) {
          out.apiError = String(e?.message ?? e);
        }
        try {
          out.other = (await fetch(`${other}/robots.txt`)).status;
        } catch (e) {
          out.otherError = String(e?.message ?? e);
        }
        return out;
      },
      [svc.url, site.url],
    );
    const toSite = browserRequests.filter((r) => r.url.startsWith(site.url));
    assert(toSite.length === 1 && !("x-velorin-client" in toSite[0].headers), `the other origin's request: ${JSON.stringify(toSite)}`);
    assert(site.requests.length === 1 && !("x-velorin-client" in site.requests[0].headers), "the other origin saw the client header");
    if (result.apiError === "HTTP fetch is not available") throw new Skip("the host's HTTP fetch is still the stub in this build");
    assert(result.api === 200, `API request: ${JSON.stringify(result)}`);
    const seen = await svc.waitForRequest((r) => r.path === "/chat/message");
    assert(seen.headers["x-velorin-client"] === `zelt/${version}`, `client header: ${seen.headers["x-velorin-client"]}`);
    assert(!browserRequests.some((r) => r.url.startsWith(svc.url)), "the browser itself reached the API origin");
  });

  // The chat's answers: server-sent records that the fake holds open, so the
  // page must show each record as it arrives (a buffering reader in the page
  // or in the host's HTTP fetch would show nothing until the end).
  const sse = (record) => `data: ${JSON.stringify(record)}\n\n`;
  const answerStream = (holdId, records) => ({
    status: 200,
    headers: { "content-type": "text/event-stream", "x-conversation-id": "sohbet-e2e" },
    stream: records.map(sse),
    hold: true,
    holdId,
  });
  const sendInChat = async (text) => {
    const box = page.getByRole("textbox", { name: /sorunuzu yazın/i });
    await box.fill(text);
    await page.getByRole("button", { name: "Gönder" }).click();
  };
  let chatViaHost = true;

  await check("a chat answer streams into the page token by token through the host, then ends with done", async () => {
    svc.script("POST /chat/message", answerStream("answer-1", [{ type: "conversation_id", id: "sohbet-e2e" }, { type: "token", text: "Kira artışında " }]));
    await page.getByRole("button", { name: "Yeni sohbet" }).click();
    await sendInChat("Kira artış sınırı nedir?");
    const seen = await svc.waitForRequest((r) => r.path === "/chat/message" && r.body?.message === "Kira artış sınırı nedir?");
    if (!seen.headers["x-velorin-client"]) {
      chatViaHost = false;
      throw new Skip("the host's HTTP fetch is still the stub in this build");
    }
    assert(seen.headers.authorization?.startsWith("Bearer "), "the message went without the user's token");
    assert(seen.body.conversationId === null && seen.body.ui === "zelt", `request body: ${JSON.stringify(seen.body)}`);

    // The first token is in the page while the fake still holds the rest.
    await page.getByText("Kira artışında").first().waitFor({ timeout: 20_000 });
    assert(svc.heldIds().includes("answer-1"), "the answer was no longer held when its first token showed");
    await page.getByRole("button", { name: "Yanıtı durdur" }).waitFor();
    svc.release("answer-1", [sse({ type: "token", text: "TÜFE sınırı uygulanır." })], false);
    await page.getByText("Kira artışında TÜFE sınırı uygulanır.").first().waitFor({ timeout: 20_000 });
    await page.screenshot({ path: join(artifacts, "chat-streaming.png") });

    svc.release("answer-1", [sse({ type: "done", messageId: "m-1" })]);
    await page.getByRole("button", { name: "Yanıtı durdur" }).waitFor({ state: "detached", timeout: 20_000 });
    await page.getByRole("button", { name: "Gönder" }).waitFor();
    const conversationId = await page.evaluate(() => sessionStorage.getItem("chat_conversationId"));
    assert(conversationId === "sohbet-e2e", `conversation id kept: ${conversationId}`);
  });

  await check("stopping an answer while it streams ends it with the stopped mark and closes the request", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    svc.script("POST /chat/message", answerStream("answer-2", [{ type: "token", text: "Yargıtay içtihadına göre" }]));
    await sendInChat("Peki tahliye davası?");
    const seen = await svc.waitForRequest((r) => r.path === "/chat/message" && r.body?.message === "Peki tahliye davası?");
    assert(seen.body.conversationId === "sohbet-e2e", `the follow-up went to another conversation: ${JSON.stringify(seen.body)}`);
    await page.getByText("Yargıtay içtihadına göre").first().waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Yanıtı durdur" }).click();
    await page.getByText("Yanıt durduruldu.").first().waitFor({ timeout: 10_000 });
    // The host gives up the upstream request once the page cancels it.
    const end = Date.now() + 15_000;
    while (svc.heldIds().includes("answer-2") && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert(!svc.heldIds().includes("answer-2"), "the stopped answer's request stayed open at the service");
    await page.screenshot({ path: join(artifacts, "chat-stopped.png") });
    await page.getByRole("button", { name: "Gönder" }).waitFor();
  });

  await check("a confirmation clicked while the answer streams is sent once, after done", async () => {
    if (!chatViaHost) throw new Skip("the host's HTTP fetch is still the stub in this build");
    const call = { name: "create_research_job", call_id: "c-1", args: { query: "kira tespit davası" } };
    svc.script(
      "POST /chat/message",
      answerStream("answer-3", [
        { type: "tool_start", ...call },
        { ...call, type: "tool_result", summary: "Onay bekleniyor", preview: { type: "research_confirmation", title: "İçtihat araştırması", query: "kira tespit davası" } },
        { type: "token", text: "Onayınızı bekliyorum." },
      ]),
    );
    await sendInChat("Kira tespit davası için araştırma yap");
    const card = page.getByRole("group", { name: "İçtihat araştırması başlatılsın mı?" });
    await card.getByRole("button", { name: "Başlat" }).click({ timeout: 20_000 });
    await card.getByText("Başlatıldı · arşivinizde görünecek").waitFor();
    await new Promise((r) => setTimeout(r, 500));
    const answers = () => svc.requests.filter((r) => r.path === "/chat/message" && r.body?.message === "evet");
    assert(answers().length === 0, "the confirmation went out while the answer was still streaming");
    svc.release("answer-3", [sse({ type: "done" })]);
    const sent = await svc.waitForRequest((r) => r.path === "/chat/message" && r.body?.message === "evet", 20_000);
    assert(sent.body.conversationId === "sohbet-e2e", `confirmation body: ${JSON.stringify(sent.body)}`);
    await page.getByRole("button", { name: "Gönder" }).waitFor();
    await new Promise((r) => setTimeout(r, 1000));
    assert(answers().length === 1, `the confirmation was sent ${answers().length} times`);
  });

  await check("loading older messages keeps the first visible message in place", async () => {
    const records = (from, to) =>
      Array.from({ length: to - from + 1 }, (_, i) => {
        const n = from + i;
        return { id: `m${n}`, role: n % 2 ? "user" : "assistant", content: `Kayıtlı mesaj ${n}: ${"dava dosyası ".repeat(8)}` };
      });
    svc.script("GET /chat/conversations/uzun-sohbet/messages", { status: 200, json: { messages: records(21, 60), hasMore: true } });
    svc.script("GET /chat/conversations/uzun-sohbet/messages", { status: 200, json: { messages: records(1, 20), hasMore: false } });
    // The tab reopens the conversation it remembers after a reload.
    await page.evaluate(() => sessionStorage.setItem("chat_conversationId", "uzun-sohbet"));
    await page.reload({ waitUntil: "load" });
    await page.getByTestId("main-layout").waitFor({ timeout: 30_000 });
    const older = page.getByRole("button", { name: "Daha eski mesajları yükle" });
    await older.waitFor({ timeout: 20_000 });
    await page.locator(".zelt-chat-scroll").evaluate((el) => (el.scrollTop = 0));
    await page.waitForTimeout(600); // the smooth scroll to the end has run out
    await page.locator(".zelt-chat-scroll").evaluate((el) => (el.scrollTop = 0));
    const first = page.getByText("Kayıtlı mesaj 21:");
    const before = (await first.boundingBox()).y;
    await older.click();
    await page.getByText("Kayıtlı mesaj 1:").waitFor({ state: "attached", timeout: 20_000 });
    await page.waitForTimeout(300);
    const after = (await first.boundingBox()).y;
    assert(Math.abs(after - before) <= 2, `the first visible message moved from ${before} to ${after}`);
    const paged = svc.requests.filter((r) => r.path === "/chat/conversations/uzun-sohbet/messages");
    assert(paged.length === 2 && new URLSearchParams(paged[1].query).get("before") === "m21", `paging requests: ${JSON.stringify(paged.map((r) => r.query))}`);
  });

  await check("a dropped file opens the document research with that file", async () => {
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(["%PDF-1.4"], "bilirkisi-raporu.pdf", { type: "application/pdf" }));
      window.dispatchEvent(new DragEvent("dragenter", { dataTransfer: dt, bubbles: true, cancelable: true }));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await page.getByRole("heading", { name: "Dosya araştırması" }).waitFor({ timeout: 20_000 });
    await page.getByRole("list", { name: "Bırakılan dosyalar" }).getByText("bilirkisi-raporu.pdf").waitFor();
    await page.getByRole("button", { name: "Geri" }).click();
    await page.getByTestId("home").waitFor();
  });

  await check("a confirmation settles with the user's answer and a notification of the service appears", async () => {
    const answer = page.evaluate(() => window.__zeltTestUi.confirmDialog({ title: "Rapor silinsin mi?", message: "Bu işlem geri alınamaz.", danger: true, confirmLabel: "Sil" }));
    answer.catch(() => {});
    await page.getByRole("alertdialog", { name: "Rapor silinsin mi?" }).waitFor();
    await page.screenshot({ path: join(artifacts, "confirm.png") });
    await page.getByRole("button", { name: "Sil" }).click();
    assert((await answer) === true, "confirmation answer");

    await putDocument(emu.firestoreUrl, projectId, `notifications/${uid}/items/n1`, {
      title: "Raporunuz hazır",
      message: "İçtihat analizi tamamlandı.",
      link: "/dashboard/reports/decision-analysis",
      read: false,
      createdAt: new Date(),
    });
    const toast = page.locator("[data-toast]").filter({ hasText: "Raporunuz hazır" });
    await toast.waitFor({ timeout: 30_000 });
    await page.screenshot({ path: join(artifacts, "notification.png") });
    await toast.click();
    await page.getByRole("tab", { name: "İçtihat Analizi", selected: true }).waitFor();
  });

  await documentTabChecks({ page, svc, docSite, browserRequests, answerStream, sse, sendInChat, chatViaHost: () => chatViaHost });

  await check("no uncaught errors or policy violations in the page", async () => {
    assert(problems.length === 0, problems.join("\n"));
  });
}

// In-app PDF tabs: a PDF link in a chat answer opens a tab whose bytes the
// host fetched; search, a printed page jump and a quote into the composer.
async function documentTabChecks({ page, svc, docSite, browserRequests, answerStream, sse, sendInChat, chatViaHost }) {
  const pdfUrl = "http://belge.test/kitap.pdf";
  const pdf = bookPdf({ pages: 8, shift: 2, words: { 6: "tahliye" }, outline: [{ title: "Giris", page: 3 }] });
  for (let i = 0; i < 3; i++) docSite.script("GET /kitap.pdf", { status: 200, headers: { "content-type": "application/pdf" }, body: pdf });
  const field = () => page.getByLabel("Sayfa", { exact: true }).inputValue();
  const waitForField = async (value) => {
    const end = Date.now() + 20_000;
    while ((await field()) !== value) {
      if (Date.now() > end) throw new Error(`page field: expected ${value}, got ${await field()}`);
      await page.waitForTimeout(100);
    }
  };

  await check("a PDF link in a chat answer opens an in-app tab with the document the host fetched", async () => {
    if (!chatViaHost()) throw new Skip("the host's HTTP fetch is still the stub in this build");
    await page.getByRole("navigation", { name: "Kenar çubuğu" }).getByRole("link", { name: "Sohbet" }).click();
    await page.getByTestId("home").waitFor();
    svc.script("POST /chat/message", answerStream("answer-doc", [{ type: "token", text: `Kaynak: [Kira Hukuku Kitabı](${pdfUrl})` }]));
    await sendInChat("Kira hukuku için bir kaynak?");
    await page.getByRole("link", { name: "Kira Hukuku Kitabı" }).click({ timeout: 20_000 });
    svc.release("answer-doc", [sse({ type: "done" })]);
    await page.getByRole("tab", { name: "Kira Hukuku Kitabı", selected: true }).waitFor({ timeout: 20_000 });
    await page.locator('.doc-page[data-page="1"] .textLayer span', { hasText: "Bolum sayfasi 1" }).waitFor({ timeout: 30_000 });
    const fetched = await docSite.waitForRequest((r) => r.path === "/kitap.pdf");
    assert(/Safari/.test(fetched.headers["user-agent"] ?? ""), `the document was not fetched by the host: ${JSON.stringify(fetched.headers)}`);
    assert(!browserRequests.some((r) => r.url.startsWith("http://belge.test")), "the browser itself asked for the document");
    const worker = browserRequests.find((r) => /\/assets\/pdf\.worker[^/]*\.mjs$/.test(r.url));
    assert(worker && new URL(worker.url).origin === new URL(page.url()).origin, "the pdf.js worker did not load from the page's origin");
    assert((await page.locator(".doc-page canvas").count()) > 0, "no page was drawn");
    await page.screenshot({ path: join(artifacts, "doc-tab.png") });
  });

  await check("searching the document finds the page with the word and marks it", async () => {
    if (!chatViaHost()) throw new Skip("the host's HTTP fetch is still the stub in this build");
    await page.getByRole("button", { name: "Belgede ara" }).click();
    const box = page.getByPlaceholder("Belgede ara…");
    await box.fill("TAHLİYE");
    await box.press("Enter");
    await page.getByRole("status").filter({ hasText: "1/1 sayfa" }).waitFor({ timeout: 20_000 });
    await waitForField("6");
    await page.locator('.doc-page[data-page="6"] mark.doc-hit', { hasText: "tahliye" }).waitFor({ timeout: 20_000 });
    await box.press("Escape");
    await box.waitFor({ state: "detached" });
    assert((await page.locator("mark.doc-hit").count()) === 0, "the marks stayed after the search closed");
  });

  await check("a citation with a printed page jumps to the PDF page that shows it", async () => {
    if (!chatViaHost()) throw new Skip("the host's HTTP fetch is still the stub in this build");
    await page.evaluate((url) => {
      const a = document.createElement("a");
      a.href = url;
      a.className = "academic-cite-link";
      a.textContent = "Aktaran Yılmaz, Kira Hukuku, s. 5";
      document.body.appendChild(a);
      a.click();
      a.remove();
    }, pdfUrl);
    await waitForField("7");
    await page.locator('.doc-page[data-page="7"].doc-flash').waitFor({ timeout: 10_000 });
    assert((await page.getByTestId("doc-panel").getByRole("tab").count()) === 1, "the citation opened a second tab");
  });

  await check("a selection quoted from the document lands in the chat composer", async () => {
    if (!chatViaHost()) throw new Skip("the host's HTTP fetch is still the stub in this build");
    const line = page.locator('.doc-page[data-page="7"] .textLayer span', { hasText: "Kira sozlesmesi" });
    await line.waitFor({ timeout: 20_000 });
    await line.evaluate((span) => {
      const range = document.createRange();
      range.selectNodeContents(span);
      const selection = getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      span.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    });
    await page.getByRole("button", { name: "Sohbete alıntıla" }).click();
    const composer = page.getByRole("textbox", { name: /sorunuzu yazın/i });
    const expected = '"Kira sozlesmesi ve borclar hukuku uzerine notlar." (Kira Hukuku Kitabı, s. 5)';
    const value = await composer.inputValue();
    assert(value.startsWith(expected), `composer: ${JSON.stringify(value)}`);
    assert(await composer.evaluate((el) => el === document.activeElement), "the composer did not get the focus");
    await composer.fill("");
  });
}

try {
  await main();
} catch (e) {
  failed++;
  log(`not ok - setup\n  ${String(e?.stack ?? e).split("\n").join("\n  ")}`);
} finally {
  await cleanup();
}
log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""}`);
process.exit(failed ? 1 : 0);
