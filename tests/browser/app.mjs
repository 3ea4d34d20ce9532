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
import { spawnSync } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign as cryptoSign } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { createAuthAccount, firestoreAvailable, nudgeLater, putDocument, startEmulators } from "../emulators/emulators.mjs";
import { startFakeService } from "../fake-service/server.mjs";
import { buildTestPage, createRunner, launchBrowser, serveTestPage, Skip, startTesthost as startHost } from "./harness.mjs";
import { readersChecks } from "./readers.mjs";
import { reportChecks } from "./reports.mjs";
import { researchChecks } from "./research.mjs";
import { rightPaneChecks } from "./right-pane.mjs";
import { caseFileChecks } from "./casefiles.mjs";
import { bookPdf } from "../fixtures/book-pdf.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const testhostPath = resolve(process.env.VZ_TESTHOST || join(root, "build/src/testhost/velorin-testhost"));
const chromiumPath = process.env.VZ_CHROMIUM || "/usr/bin/chromium";
const artifacts = resolve(process.env.VZ_ARTIFACTS || join(root, "artifacts/browser"));
const version = readFileSync(join(root, "VERSION"), "utf8").trim();

// What a failed check leaves behind: a screenshot, the page's last console
// lines, its requests still open after five seconds (a host command that
// never answered, a stalled listen stream) and what the fake service saw
// last.
let currentPage = null;
const consoleLines = [];
const openRequests = new Map(); // request -> when it left
let serviceRequests = null;
const clock = (t) => new Date(t).toISOString().slice(11, 23);
async function evidence(name) {
  const file = join(artifacts, `failed-${name.replace(/[^a-z0-9]+/gi, "-").slice(0, 60)}.png`);
  await currentPage?.screenshot({ path: file }).catch(() => {});
  const now = Date.now();
  const open = [...openRequests].filter(([, t]) => now - t > 5_000).map(([r, t]) => `${clock(t)} ${r.method()} ${r.url().slice(0, 160)} ${(r.headers()["x-name"] ?? "").slice(0, 60)}`);
  const seen = (serviceRequests ?? []).slice(-8).map((r) => `${clock(r.at)} ${r.method} ${r.path}`);
  // What the screen showed, in words: the address and the start of its text.
  const url = currentPage?.url() ?? "";
  const shown = await currentPage
    ?.evaluate(() => document.body.innerText.replace(/\s+/g, " ").slice(0, 400))
    .catch((e) => `(unreadable: ${e?.message ?? e})`);
  return `  screenshot: ${file}\n  at: ${url.replace(/zelt-token=[^&]*/, "zelt-token=…")}\n  shows: ${shown ?? ""}\n  console:\n    ${consoleLines.slice(-15).join("\n    ")}\n  open requests (now ${clock(now)}):\n    ${open.join("\n    ")}\n  fake service saw last:\n    ${seen.join("\n    ")}`;
}

const { cleanups, counts, log, check, assert, run } = createRunner({ evidence });

// Minisign keys and signatures ("ED": Ed25519 over the BLAKE2b-512 hash of
// the file, then the global signature over signature and trusted comment),
// as the host's updater checks them.
function minisignKeys() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const keyId = randomBytes(8);
  const text = `untrusted comment: minisign public key ${keyId.toString("hex").toUpperCase()}\n${Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64")}\n`;
  return { privateKey, keyId, publicBase64: Buffer.from(text).toString("base64") };
}

function minisignSign(keys, bytes) {
  const hash = createHash("blake2b512").update(bytes).digest();
  const sig = cryptoSign(null, hash, keys.privateKey);
  const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:paket.tar.gz\thashed`;
  const global = cryptoSign(null, Buffer.concat([sig, Buffer.from(trusted)]), keys.privateKey);
  const text = `untrusted comment: signature from minisign secret key\n${Buffer.concat([Buffer.from("ED"), keys.keyId, sig]).toString("base64")}\ntrusted comment: ${trusted}\n${global.toString("base64")}\n`;
  return Buffer.from(text).toString("base64");
}

const startTesthost = (env) => startHost(testhostPath, env, cleanups);

async function main() {
  if (!existsSync(chromiumPath)) return void log(`skipped: Chromium not found at ${chromiumPath}`);
  if (!existsSync(testhostPath)) {
    counts.failed++;
    return void log(`not ok - test host executable missing: ${testhostPath}`);
  }
  if (!firestoreAvailable()) {
    counts.skipped++;
    return void log("skipped: the Firestore emulator (google-cloud-cli-firestore-emulator) is not installed; the account tests need it (tests/browser/layout.mjs runs without it)");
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
    nudge: (id) => nudgeLater(emu.firestoreUrl, projectId, `jobs/${id}`),
  };
  const svc = await startFakeService({ jobs });
  cleanups.push(() => svc.stop());
  const site = await startFakeService();
  cleanups.push(() => site.stop());
  // The storage emulator's upload endpoint, faked: screenshots go here.
  const storage = await startFakeService();
  cleanups.push(() => storage.stop());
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
    VZ_STORAGE_EMULATOR: storage.url,
  };
  const dist = join(scratch, "dist");
  buildTestPage(dist, origins);
  // The page checks for updates a few seconds after start: the fake answers
  // (404 unless a check scripts a manifest), never the release server.
  // PDFs come through docSite as the host's proxy (see above).
  const downloadsDir = join(scratch, "İndirilenler");
  const host = await startTesthost({
    ...origins,
    VELORIN_ZELT_DATA_DIR: join(scratch, "data"),
    VZ_TEST_DOWNLOAD_DIR: downloadsDir,
    VELORIN_ZELT_UPDATE_ENDPOINTS: `${svc.url}/zelt/none.json`,
    http_proxy: docSite.url,
    no_proxy: "127.0.0.1,localhost",
  });
  const origin = `http://127.0.0.1:${host.port}`;

  const context = await launchBrowser(chromiumPath, join(scratch, "profile"), cleanups);
  await serveTestPage(context, origin, dist, [emu.authUrl, emu.firestoreUrl, site.url, storage.url]);

  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  const browserRequests = [];
  currentPage = page;
  // Debian's Firestore emulator now and then answers a listen stream with a
  // target change that carries no read time, which the SDK reports as an
  // internal assertion (ID c050, "version that isn't set"). The service does
  // not send such answers, so only these two lines are not the page's fault.
  const emulatorQuirk = (t) => /INTERNAL ASSERTION FAILED: Unexpected state \(ID: c050\)|deserialize version that isn't set/.test(t);
  page.on("pageerror", (e) => { if (!emulatorQuirk(e.message)) problems.push(e.message); });
  page.on("console", (m) => consoleLines.push(`${m.type()}: ${m.text()}`.slice(0, 300)));
  page.on("console", (m) => {
    const t = m.text();
    if (emulatorQuirk(t)) return;
    // Every error counts, the browser's "Failed to load resource" for a
    // refused host command or a failed load included (with its address),
    // unless a check expects it (expectProblems).
    if (m.type() === "error") problems.push(t.startsWith("Failed to load resource") ? `${t} [${m.location()?.url ?? ""}]` : t);
    if (/Content Security Policy|Refused to/i.test(t)) problems.push(t);
  });
  page.on("request", (r) => browserRequests.push({ url: r.url(), headers: r.headers() }));
  page.on("request", (r) => openRequests.set(r, Date.now()));
  for (const end of ["requestfinished", "requestfailed"]) page.on(end, (r) => openRequests.delete(r));
  serviceRequests = svc.requests;
  // Console errors a check provokes on purpose; anything else still counts.
  const expectProblems = (re) => {
    for (let i = problems.length - 1; i >= 0; i--) if (re.test(problems[i])) problems.splice(i, 1);
  };

  const email = "deniz@example.com";
  const uid = await createAuthAccount(emu.authUrl, email, "Gizli-sifre-42");
  await putDocument(emu.firestoreUrl, projectId, `users/${uid}`, { email, displayName: "Deniz Aksoy", source: "invite" });

  // The account service's code (the largest chunk) is held back in these
  // checks until the form has been sent, so the form must show without it.
  const cloudChunks = readdirSync(join(dist, "assets")).filter((f) => /^firebase-[^/]*\.js$/.test(f));
  const holdCloudChunk = async () => {
    let release;
    const held = new Promise((r) => (release = r));
    const state = { served: false, release: () => release() };
    const pattern = new RegExp(`/assets/${cloudChunks[0]?.replace(/[.$]/g, "\\$&")}$`);
    await page.route(pattern, async (route) => {
      await held;
      state.served = true;
      await route.fallback();
    });
    state.done = async () => {
      release();
      await page.unroute(pattern);
    };
    return state;
  };

  await check("the sign-in form shows before the account service's code loads; a form sent early waits for it; then a member signs in", async () => {
    assert(cloudChunks.length === 1, `the account service's chunk: ${JSON.stringify(cloudChunks)}`);
    const cloudCode = await holdCloudChunk();
    try {
      await page.goto(`${origin}/?zelt-token=${host.token}`, { waitUntil: "load" });
      await page.getByRole("heading", { name: "Tekrar hoş geldiniz" }).waitFor({ timeout: 30_000 });
      assert(await page.getByLabel("E-posta").evaluate((e) => e === document.activeElement), "the e-mail field is not focused");
      await page.screenshot({ path: join(artifacts, "sign-in.png") });
      await page.getByLabel("E-posta").fill(email);
      await page.getByLabel("Şifre", { exact: true }).fill("yanlis-sifre");
      await page.getByRole("button", { name: "Giriş yap" }).click();
      await page.getByRole("button", { name: "Giriş yapılıyor…" }).waitFor({ timeout: 10_000 });
      assert(!cloudCode.served, "the account service's code was served before the form was sent");
      await page.screenshot({ path: join(artifacts, "sign-in-waiting-for-service.png") });
      cloudCode.release();
      // The early attempt reached the service: the Auth emulator names the
      // case; the live service may say only "invalid credential".
      await page.getByText(/^(Yanlış şifre\.|Geçersiz giriş bilgileri\.)$/).waitFor({ timeout: 30_000 });
    } finally {
      await cloudCode.done();
    }
    assert((await page.getByLabel("E-posta").inputValue()) === email, "the e-mail was lost after a failed attempt");
    expectProblems(/status of 400 .*accounts:signInWithPassword/);
    await page.getByLabel("Şifre", { exact: true }).fill("Gizli-sifre-42");
    await page.getByRole("button", { name: "Giriş yap" }).click();
    await page.getByTestId("main-layout").waitFor({ timeout: 30_000 });
    await page.getByRole("heading", { name: /Bugün neyi araştıralım\?/ }).waitFor({ timeout: 30_000 });
    await page.screenshot({ path: join(artifacts, "main-layout.png") });
  });

  await check("a returning member sees the spinner while the account service loads, then the main layout, never the form", async () => {
    // Records whether the form ever entered the page (inert on later loads).
    await page.addInitScript(() => {
      new MutationObserver(() => {
        if (document.querySelector('[data-testid="sign-in"]')) window.__zeltSignInSeen = true;
      }).observe(document, { childList: true, subtree: true });
    });
    const cloudCode = await holdCloudChunk();
    try {
      await page.reload({ waitUntil: "load" });
      await page.getByRole("status", { name: "Yükleniyor" }).waitFor({ timeout: 30_000 });
      await page.screenshot({ path: join(artifacts, "returning-member-spinner.png") });
      cloudCode.release();
      await page.getByTestId("main-layout").waitFor({ timeout: 30_000 });
    } finally {
      await cloudCode.done();
    }
    assert(!(await page.evaluate(() => window.__zeltSignInSeen === true)), "the sign-in form flashed before the main layout");
    await page.getByRole("heading", { name: /Bugün neyi araştıralım\?/ }).waitFor({ timeout: 30_000 });
  });

  await check("the session is kept in local storage; one an earlier version kept in the page's database moves there on the next start", async () => {
    const key = await page.evaluate(() => Object.keys(localStorage).find((k) => k.startsWith("firebase:authUser:")));
    assert(key, `no session in local storage: ${JSON.stringify(await page.evaluate(() => Object.keys(localStorage)))}`);
    // Where the earlier version kept it: the SDK's database store.
    const store = (action) =>
      page.evaluate(
        ({ key, action }) =>
          new Promise((resolve, reject) => {
            const open = indexedDB.open("firebaseLocalStorageDb", 1);
            open.onupgradeneeded = () => open.result.createObjectStore("firebaseLocalStorage", { keyPath: "fbase_key" });
            open.onerror = () => reject(open.error);
            open.onsuccess = () => {
              const tx = open.result.transaction("firebaseLocalStorage", "readwrite");
              const objects = tx.objectStore("firebaseLocalStorage");
              let found = null;
              if (action === "move") {
                objects.put({ fbase_key: key, value: JSON.parse(localStorage.getItem(key)) });
                localStorage.removeItem(key);
              } else objects.get(key).onsuccess = (e) => (found = e.target.result ?? null);
              tx.oncomplete = () => (open.result.close(), resolve(found));
              tx.onerror = () => reject(tx.error);
            };
          }),
        { key, action },
      );
    await store("move");
    await page.reload({ waitUntil: "load" });
    await page.getByTestId("main-layout").waitFor({ timeout: 30_000 });
    await page.getByRole("heading", { name: /Bugün neyi araştıralım\?/ }).waitFor({ timeout: 30_000 });
    assert(await page.evaluate((k) => localStorage.getItem(k) !== null, key), "the session did not move to local storage");
    assert((await store("read")) === null, "the session stayed in the database store too");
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
    expectProblems(/status of 404 .*\/robots\.txt\]$/);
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
    // The body read that was waiting when the page cancelled the answer
    // ends quietly: no refused call is logged (the last check counts them).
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
    await page.getByRole("heading", { name: "Kapsamlı Hukuki Analiz" }).waitFor({ timeout: 20_000 });
    await page.getByRole("list", { name: "Seçilen belgeler" }).getByText("bilirkisi-raporu.pdf").waitFor();
    await page.getByRole("button", { name: "Geri", exact: true }).click();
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


  await check("deleting a conversation from the sidebar sends DELETE; a 500 shows Silinemedi and keeps the row", async () => {
    await putDocument(emu.firestoreUrl, projectId, `users/${uid}/conversations/sil-1`, { title: "Silinecek sohbet", updatedAt: new Date() });
    const row = page.getByRole("button", { name: "Silinecek sohbet", exact: true });
    await row.waitFor({ timeout: 30_000 });
    const remove = async () => {
      await row.click({ button: "right" });
      await page.getByRole("menu", { name: "Sohbet seçenekleri" }).getByRole("menuitem", { name: "Sil" }).click();
      const dialog = page.getByRole("alertdialog", { name: "Sohbet silinsin mi?" });
      await dialog.getByText("“Silinecek sohbet” velorin hesabından silinecek.", { exact: false }).waitFor();
      await dialog.getByRole("button", { name: "Sil" }).click();
    };
    svc.script("DELETE /chat/conversations/sil-1", { status: 500, json: { detail: "boom" } });
    await remove();
    await page.locator("[data-toast]").filter({ hasText: "Silinemedi" }).waitFor({ timeout: 20_000 });
    await page.screenshot({ path: join(artifacts, "sidebar-delete-failed.png") });
    await row.waitFor();
    expectProblems(/Sohbet silinemedi:/);

    svc.script("DELETE /chat/conversations/sil-1", { status: 204 });
    await remove();
    const deletes = () => svc.requests.filter((r) => r.method === "DELETE" && r.path === "/chat/conversations/sil-1");
    const end = Date.now() + 20_000;
    while (deletes().length < 2 && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert(deletes().length === 2, `DELETE requests: ${deletes().length}`);
    assert(deletes().every((r) => r.headers.authorization?.startsWith("Bearer ")), "a DELETE went without the user's token");
  });

  await check("pasted screenshots go with the feedback: five kept, one refused upload skipped, the service told", async () => {
    await page.getByRole("button", { name: "Yardım ve geri bildirim" }).click();
    const dialog = page.getByRole("dialog", { name: "Geri Bildirim" });
    await dialog.waitFor({ timeout: 20_000 });
    await dialog.getByLabel("Mesajınız").fill("Karar künyesi yanlış görünüyor.");
    // Six images in one paste, as the clipboard delivers them.
    const prevented = await page.evaluate(async () => {
      const dt = new DataTransfer();
      for (let i = 0; i < 6; i++) {
        const canvas = document.createElement("canvas");
        canvas.width = 40 + i;
        canvas.height = 30;
        canvas.getContext("2d").fillRect(0, 0, 10 + i, 10);
        const blob = await new Promise((r) => canvas.toBlob(r, "image/png"));
        dt.items.add(new File([blob], `ekran-${i}.png`, { type: "image/png" }));
      }
      const event = new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true });
      document.activeElement.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert(prevented, "the image paste was not taken over");
    await dialog.getByRole("list", { name: "Ekran görüntüleri" }).getByRole("listitem").nth(4).waitFor();
    assert((await dialog.getByRole("list", { name: "Ekran görüntüleri" }).getByRole("listitem").count()) === 5, "not five thumbnails");
    assert((await dialog.getByRole("button", { name: "Görsel ekle" }).count()) === 0, "the add button stayed at five images");
    await page.screenshot({ path: join(artifacts, "feedback-pasted.png") });

    const upload = (n) => storage.requests.filter((r) => r.method === "POST" && r.path.includes("/o")).length === n;
    storage.script("POST /v0/b/*", { status: 403, json: { error: { code: 403, message: "Permission denied." } } });
    for (let i = 0; i < 4; i++)
      storage.script("POST /v0/b/*", (r) => {
        const name = new URLSearchParams(r.query).get("name") ?? "";
        return { status: 200, json: { name, bucket: "velorin-placeholder.firebasestorage.app", contentType: "image/jpeg", size: "10", generation: "1", metageneration: "1" } };
      });
    await dialog.getByRole("button", { name: "Gönder" }).click();
    await dialog.getByText("Geri bildiriminiz alındı!").waitFor({ timeout: 30_000 });
    expectProblems(/Screenshot upload error:|storage\/unauthorized|Failed to load resource: the server responded with a status of 403 .*\/v0\/b\//);
    assert(upload(5), `storage uploads: ${storage.requests.length}`);
    const notify = await svc.waitForRequest((r) => r.path === "/feedback/notify");
    assert(notify.body.message === "Karar künyesi yanlış görünüyor." && notify.body.category === "general", `notify body: ${JSON.stringify(notify.body)}`);
    // The router's path of the moment follows the version.
    assert(notify.body.page.startsWith(`zelt v${version} · /dashboard`), `page: ${notify.body.page}`);
    const listed = await (await fetch(`${emu.firestoreUrl}/v1/projects/${projectId}/databases/(default)/documents/feedback`, { headers: { authorization: "Bearer owner" } })).json();
    const record = listed.documents?.[0];
    const id = record?.name.split("/").pop();
    const shots = (record?.fields.screenshots?.arrayValue.values ?? []).map((v) => v.stringValue);
    assert(
      JSON.stringify(shots) === JSON.stringify([1, 2, 3, 4].map((i) => `users/${uid}/feedback/${id}/shot_${i}.jpg`)),
      `screenshots: ${JSON.stringify(shots)}`,
    );
    await dialog.waitFor({ state: "detached", timeout: 10_000 });
    expectProblems(/Screenshot upload error:|storage\/unauthorized|Failed to load resource: the server responded with a status of 403 .*\/v0\/b\//);
  });

  await rightPaneChecks({ page, svc, check, assert, artifacts, chatViaHost, Skip });
  await researchChecks({ page, svc, check, assert, artifacts, chatViaHost, Skip, downloadsDir });
  await reportChecks({ page, svc, check, assert, artifacts, chatViaHost, Skip, uid, putDoc: (path, fields) => putDocument(emu.firestoreUrl, projectId, path, fields) });
  await documentTabChecks({ page, svc, docSite, browserRequests, answerStream, sse, sendInChat, chatViaHost: () => chatViaHost });
  await readersChecks({ page, svc, docSite, check, assert, artifacts, chatViaHost: () => chatViaHost, Skip, browserRequests, expectProblems, downloadsDir });
  await caseFileChecks({ page, svc, storage, emu, projectId, uid, check, assert, log, artifacts, chatViaHost, Skip, downloadsDir });

  await check("no uncaught errors or policy violations in the page", async () => {
    assert(problems.length === 0, problems.join("\n"));
  });

  // Last: the host that installs the update ends itself. A second test host
  // with its own manifest endpoint, key and install folder; its relaunched
  // successor announces itself on the same output and is then asked to quit.
  await check("an update installs through the test host's updater into its install folder, then the host relaunches", async () => {
    const work = join(scratch, "update");
    const installDir = join(work, "kurulu");
    const packageDir = join(work, "paket");
    mkdirSync(installDir, { recursive: true });
    mkdirSync(packageDir, { recursive: true });
    writeFileSync(join(installDir, "eski-surum.txt"), version);
    writeFileSync(join(packageDir, "yeni-surum.txt"), "99.0.0");
    const packagePath = join(work, "paket.tar.gz");
    const tar = spawnSync("tar", ["-czf", packagePath, "-C", packageDir, "."]);
    assert(tar.status === 0, `tar: ${tar.stderr}`);
    const packageBytes = readFileSync(packagePath);
    const keys = minisignKeys();
    const manifest = { version: "99.0.0", notes: "Kenar çubuğu <b>yenilendi</b>", pub_date: "2026-12-17T08:00:00Z", url: `${svc.url}/zelt/paket.tar.gz`, signature: minisignSign(keys, packageBytes) };
    for (let i = 0; i < 3; i++) svc.script("GET /zelt/latest.json", { status: 200, json: manifest });
    svc.script("GET /zelt/paket.tar.gz", { status: 200, headers: { "content-type": "application/gzip", "content-length": String(packageBytes.length) }, body: packageBytes });

    const second = await startTesthost({
      ...origins,
      VELORIN_ZELT_DATA_DIR: join(work, "data"),
      VELORIN_ZELT_UPDATE_ENDPOINTS: `${svc.url}/zelt/latest.json`,
      VELORIN_ZELT_UPDATE_PUBKEY: keys.publicBase64,
      VELORIN_ZELT_INSTALL_DIR: installDir,
    });
    const successor = () => [...second.stdout().matchAll(/^VZ_TESTHOST port=(\d+) token=([0-9a-f]{32})$/gm)][1];
    cleanups.push(async () => {
      const m = successor();
      if (m)
        await fetch(`http://127.0.0.1:${m[1]}/__zelt/invoke/__test_quit`, { method: "POST", headers: { "x-zelt-token": m[2], "x-zelt-bridge": "1" }, body: "{}" }).catch(() => {});
    });
    const origin2 = `http://127.0.0.1:${second.port}`;
    await serveTestPage(context, origin2, dist, [emu.authUrl, emu.firestoreUrl, site.url, storage.url]);
    const p2 = await context.newPage();
    currentPage = p2;
    await p2.goto(`${origin2}/?zelt-token=${second.token}`, { waitUntil: "load" });
    await p2.getByLabel("E-posta").fill(email);
    await p2.getByLabel("Şifre", { exact: true }).fill("Gizli-sifre-42");
    await p2.getByRole("button", { name: "Giriş yap" }).click();
    await p2.getByTestId("main-layout").waitFor({ timeout: 30_000 });

    await p2.getByRole("button", { name: /Deniz Aksoy/ }).click();
    const menu = p2.getByRole("menu", { name: "Hesap" });
    const install = menu.getByRole("button", { name: "Güncelle" });
    // The automatic check may have found it already; else check by hand.
    if (!(await install.isVisible())) await menu.getByRole("menuitem", { name: /Sürüm/ }).click();
    await install.waitFor({ timeout: 20_000 });
    await menu.getByText(`Sürüm ${version} · 99.0.0 hazır`).waitFor();
    await p2.getByText("Kenar çubuğu <b>yenilendi</b>").waitFor();
    await p2.screenshot({ path: join(artifacts, "update-ready.png") });
    await install.click();

    const end = Date.now() + 30_000;
    while (!successor() && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert(successor(), `the host did not relaunch; its output: ${second.stdout()} ${second.stderr()}`);
    // The package's file is in; a file it does not bring stays.
    assert(existsSync(join(installDir, "yeni-surum.txt")) && existsSync(join(installDir, "eski-surum.txt")), `install folder: ${readdirSync(installDir)}`);
    const fetched = svc.requests.filter((r) => r.path === "/zelt/paket.tar.gz");
    assert(fetched.length === 1, `package downloads: ${fetched.length}`);
    currentPage = page;
  });

  await check("the first page had no uncaught errors in the last checks either", async () => {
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
    await page.getByRole("navigation", { name: "Kenar çubuğu" }).getByRole("button", { name: "Yeni sohbet", exact: true }).click();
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

await run(main);
