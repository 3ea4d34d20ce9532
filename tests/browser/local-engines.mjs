#!/usr/bin/env node
// The local-engine chat end to end: a staff account's test build of the page
// in headless Chromium, the real host core (velorin-testhost) running the
// fake agent CLI as the user's `claude`, the fake backend and the Auth and
// Firestore emulators. Nothing leaves 127.0.0.1.
//
//   VZ_FAKE_AGENT=build/tests/fixtures/vz_fake_agent node tests/browser/local-engines.mjs
//
// Ends with "N passed, N failed[, N skipped]".
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { createAuthAccount, firestoreAvailable, putDocument, startEmulators } from "../emulators/emulators.mjs";
import { startFakeService } from "../fake-service/server.mjs";
import { serveTestPage } from "./harness.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const testhostPath = resolve(process.env.VZ_TESTHOST || join(root, "build/src/testhost/velorin-testhost"));
const fakeAgent = resolve(process.env.VZ_FAKE_AGENT || join(root, "build/tests/fixtures/vz_fake_agent"));
const chromiumPath = process.env.VZ_CHROMIUM || "/usr/bin/chromium";
const artifacts = resolve(process.env.VZ_ARTIFACTS || join(root, "artifacts/browser"));

const cleanups = [];
let passed = 0;
let failed = 0;
let skipped = 0;
const log = (line) => process.stdout.write(line + "\n");
const assert = (cond, message) => {
  if (!cond) throw new Error(message);
};

async function cleanup() {
  while (cleanups.length) {
    try {
      await cleanups.pop()();
    } catch (e) {
      log(`# cleanup: ${e?.message ?? e}`);
    }
  }
}

async function check(name, fn) {
  try {
    await fn();
    passed++;
    log(`ok - ${name}`);
  } catch (e) {
    failed++;
    log(`not ok - ${name}\n# ${String(e?.stack ?? e).split("\n").join("\n# ")}`);
  }
}

// Paths under dir whose name holds text (the engines' traces of one
// conversation).
function pathsWith(dir, text, depth = 6) {
  if (depth === 0 || !existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    return [...(e.name.includes(text) ? [path] : []), ...(e.isDirectory() ? pathsWith(path, text, depth - 1) : [])];
  });
}

async function startTesthost(env) {
  const child = spawn(testhostPath, ["--watch-stdin"], { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, ...env } });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr = (stderr + d).slice(-50_000)));
  const exited = new Promise((r) => child.once("exit", r));
  cleanups.push(async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill("SIGTERM");
    if (!(await Promise.race([exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 5000))]))) {
      child.kill("SIGKILL");
      await exited;
    }
  });
  let out = "";
  const info = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error("test host did not start within 30 s")), 30_000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /^VZ_TESTHOST port=(\d+) token=([0-9a-f]{32})$/m.exec(out);
      if (m) {
        clearTimeout(timer);
        res({ port: Number(m[1]), token: m[2] });
      }
    });
    exited.then(() => rej(new Error(`test host ended early: ${stderr}`)));
  });
  return { ...info, stderr: () => stderr };
}

async function main() {
  if (!existsSync(chromiumPath)) return void log(`skipped: Chromium not found at ${chromiumPath}`);
  for (const [what, path] of [["test host", testhostPath], ["fake agent", fakeAgent]]) {
    if (!existsSync(path)) {
      failed++;
      return void log(`not ok - ${what} missing: ${path}`);
    }
  }
  if (!firestoreAvailable()) {
    skipped++;
    return void log("skipped: the Firestore emulator is not installed");
  }
  const scratch = mkdtempSync(join(tmpdir(), "vz-local-engines-"));
  cleanups.push(() => rmSync(scratch, { recursive: true, force: true }));
  mkdirSync(artifacts, { recursive: true });

  // The user's home: `claude` in ~/.local/bin is the fake agent CLI.
  const home = join(scratch, "home");
  const fakeDir = join(scratch, "fake");
  mkdirSync(join(home, ".local/bin"), { recursive: true });
  mkdirSync(fakeDir, { recursive: true });
  symlinkSync(fakeAgent, join(home, ".local/bin/claude"));
  symlinkSync(fakeAgent, join(home, ".local/bin/codex"));

  const projectId = "demo-velorin-zelt";
  const emu = await startEmulators({ projectId });
  cleanups.push(() => emu.stop());
  const svc = await startFakeService();
  cleanups.push(() => svc.stop());
  const site = await startFakeService();
  cleanups.push(() => site.stop());
  const email = "personel@example.com";
  const origins = {
    VELORIN_ZELT_API_URL: svc.url,
    VELORIN_ZELT_WEBSITE_URL: site.url,
    VZ_AUTH_EMULATOR: emu.authUrl,
    VZ_FIRESTORE_EMULATOR: emu.firestoreUrl,
  };
  const dist = join(scratch, "dist");
  const built = spawnSync("npx", ["--no", "--", "vite", "build", "--outDir", dist, "--emptyOutDir", "--logLevel", "error"], {
    cwd: join(root, "web"),
    env: { ...process.env, ...origins, VZ_WEB_TARGET: "test", VZ_STAFF_EMAILS: email },
    encoding: "utf8",
    timeout: 300_000,
  });
  if (built.status !== 0) throw new Error(`test page build failed: ${built.stderr || built.stdout}`);
  const dataDir = join(scratch, "data");
  const host = await startTesthost({ ...origins, HOME: home, SHELL: "/bin/sh", VZ_FAKE_DIR: fakeDir, VELORIN_ZELT_DATA_DIR: dataDir });
  const origin = `http://127.0.0.1:${host.port}`;

  const require = createRequire(join(root, "web/package.json"));
  const { chromium } = require("playwright-core");
  const context = await chromium.launchPersistentContext(join(scratch, "profile"), {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      "--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessSendPreflights,PrivateNetworkAccessRespectPreflightResults,BlockInsecurePrivateNetworkRequests"],
  });
  cleanups.push(() => context.close());
  await serveTestPage(context, origin, dist, [emu.authUrl, emu.firestoreUrl, site.url]);
  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on("pageerror", (e) => problems.push(e.message));

  const uid = await createAuthAccount(emu.authUrl, email, "Gizli-sifre-42");
  await putDocument(emu.firestoreUrl, projectId, `users/${uid}`, { email, displayName: "Personel Hesap", source: "invite" });
  const box = () => page.getByRole("textbox", { name: /sorunuzu yazın/i });

  await check("a staff account signs in with Claude chosen as its engine", async () => {
    await page.goto(`${origin}/?zelt-token=${host.token}`, { waitUntil: "load" });
    await page.evaluate(() => localStorage.setItem("velorin-zelt:model", JSON.stringify("byo:claude")));
    await page.reload({ waitUntil: "load" });
    await page.getByLabel("E-posta").fill(email);
    await page.getByLabel("Şifre", { exact: true }).fill("Gizli-sifre-42");
    await page.getByRole("button", { name: "Giriş yap" }).click();
    await page.getByTestId("main-layout").waitFor({ timeout: 30_000 });
  });

  let localId = "";
  await check("a message goes to the user's own claude: tokens stream, a tool row shows, the answer ends", async () => {
    await box().fill("Kira artış sınırı nedir?");
    await page.getByRole("button", { name: "Gönder" }).click();
    await page.getByText("Merhaba").first().waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "Gönder" }).waitFor({ timeout: 30_000 });
    await page.getByText("1 adım").first().waitFor({ timeout: 10_000 });
    assert(svc.requests.every((r) => r.path !== "/chat/message"), "the message also went to the service");
    assert(svc.requests.some((r) => r.method === "POST" && r.path === "/api/mcp/tokens" && r.headers.authorization?.startsWith("Bearer ")), "no MCP token was asked for");
    localId = await page.evaluate(() => sessionStorage.getItem("chat_conversationId") ?? "");
    const stored = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes(":byo:")));
    assert(stored.some((k) => k.endsWith(":byo:list")), `stored keys: ${stored}`);
    await page.screenshot({ path: join(artifacts, "local-engine-claude.png") });
  });

  await check("a reload shows the stored local conversation", async () => {
    await page.reload({ waitUntil: "load" });
    await page.getByTestId("main-layout").waitFor({ timeout: 30_000 });
    await page.getByText("Kira artış sınırı nedir?").first().waitFor({ timeout: 30_000 });
    await page.getByText("Merhaba").first().waitFor({ timeout: 30_000 });
    assert(localId.startsWith("local-") || localId === "", `conversation id: ${localId}`);
  });

  await check("stop ends the turn at once and no later line reaches the chat", async () => {
    writeFileSync(join(fakeDir, "claude.scenario"), "slow_ms=4000\n");
    await page.getByRole("button", { name: "Yeni sohbet" }).click();
    await box().fill("Uzun bir soru");
    await page.getByRole("button", { name: "Gönder" }).click();
    await page.getByRole("button", { name: "Yanıtı durdur" }).click({ timeout: 30_000 });
    await page.getByRole("button", { name: "Gönder" }).waitFor({ timeout: 5_000 });
    await new Promise((r) => setTimeout(r, 6000));
    const answers = await page.getByText("Merhaba").count();
    assert(answers === 0, `a late answer arrived (${answers})`);
    await page.screenshot({ path: join(artifacts, "local-engine-stopped.png") });
  });

  await check("a per-turn engine (Codex) answers in a new conversation with its tool row", async () => {
    await page.evaluate(() => localStorage.setItem("velorin-zelt:model", JSON.stringify("byo:codex")));
    await page.reload({ waitUntil: "load" });
    await page.getByTestId("main-layout").waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Yeni sohbet" }).click();
    await box().fill("Emsal karar var mı?");
    await page.getByRole("button", { name: "Gönder" }).click();
    await page.getByText("Merhaba").first().waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "Gönder" }).waitFor({ timeout: 30_000 });
    await page.getByText("1 adım").first().waitFor({ timeout: 10_000 });
    const list = await page.evaluate(() => {
      const key = Object.keys(localStorage).find((k) => k.endsWith(":byo:list"));
      return key ? JSON.parse(localStorage.getItem(key)) : [];
    });
    const codex = list.find((r) => r.model === "codex");
    assert(codex && codex.sessionId !== "" && codex.started === true, `records: ${JSON.stringify(list)}`);
    await page.screenshot({ path: join(artifacts, "local-engine-codex.png") });
  });

  const localList = () =>
    page.evaluate(() => {
      const key = Object.keys(localStorage).find((k) => k.endsWith(":byo:list"));
      return key ? JSON.parse(localStorage.getItem(key)) : [];
    });
  const question = "Süre tutum dilekçesi gerekir mi?";
  let codexId = "";
  await check("as a user: pick Codex under the composer, send, and see its usage", async () => {
    await page.getByRole("button", { name: "Yeni sohbet" }).click();
    await page.getByRole("button", { name: "Motor" }).click();
    const menu = await page.getByRole("menu", { name: "Motor" }).boundingBox();
    const view = page.viewportSize();
    assert(menu && menu.y >= 0 && menu.x >= 0 && menu.x + menu.width <= view.width, `engine menu at ${JSON.stringify(menu)}`);
    const rows = page.getByRole("menu", { name: "Motor" }).getByRole("menuitemradio");
    const last = await rows.nth(6).boundingBox();
    assert(last && last.y + last.height <= menu.y + menu.height + 1, "the engine menu cuts its last row");
    await page.screenshot({ path: join(artifacts, "local-engine-picker-menu.png") });
    await page.getByRole("menuitemradio", { name: /velorin/ }).click();
    await page.getByRole("button", { name: "Motor" }).click();
    await page.getByRole("menuitemradio", { name: /ChatGPT · Codex/ }).click();
    await page.getByRole("button", { name: "Model" }).waitFor({ timeout: 30_000 });
    await box().fill(question);
    await page.getByRole("button", { name: "Gönder" }).click();
    await page.getByText("Merhaba").first().waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "Gönder" }).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Kullanım" }).click();
    const panel = page.locator("[data-usage-panel=codex]");
    await panel.getByText("Kendi ChatGPT aboneliğin").waitFor({ timeout: 30_000 });
    await panel.getByText("Bu sohbet").waitFor({ timeout: 30_000 });
    const box1 = await panel.boundingBox();
    const composer = await box().boundingBox();
    assert(box1 && composer && box1.y + box1.height <= composer.y + composer.height + 200 && box1.y >= 0, `panel at ${JSON.stringify(box1)}`);
    await page.screenshot({ path: join(artifacts, "local-engine-picker-usage.png") });
    await page.keyboard.press("Escape");
    codexId = (await localList()).find((r) => r.title === question)?.id ?? "";
    assert(codexId.startsWith("local-"), `no local record for the question`);
    // The conversation reaches the account in the background.
    await svc.waitForRequest((r) => r.method === "PUT" && r.path === `/chat/conversations/${codexId}/byo`, 30_000);
    assert(svc.byo.messagesOf(codexId)?.length >= 2, "the account copy lacks the messages");
  });

  await check("as a user: delete the local conversation from the list; its engine files go", async () => {
    const traces = pathsWith(dataDir, codexId);
    assert(traces.length > 0, `no engine files of ${codexId} under the data directory`);
    const row = page.locator(`[data-conversation-id="${codexId}"] button`).first();
    await row.waitFor({ timeout: 30_000 }).catch(async (e) => {
      await page.screenshot({ path: join(artifacts, "local-engine-delete-missing-row.png") });
      throw e;
    });
    assert((await row.textContent()).includes(question), `row text: ${await row.textContent()}`);
    await row.click({ button: "right" });
    await page.getByRole("menu", { name: "Sohbet seçenekleri" }).getByRole("menuitem", { name: "Sil" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Sohbet silinsin mi?" });
    await dialog.getByText("velorin hesabından ve bu Mac'ten", { exact: false }).waitFor();
    await page.screenshot({ path: join(artifacts, "local-engine-delete-confirm.png") });
    await dialog.getByRole("button", { name: "Sil" }).click();
    await svc.waitForRequest((r) => r.method === "DELETE" && r.path === `/chat/conversations/${codexId}`, 30_000);
    await row.waitFor({ state: "detached", timeout: 30_000 });
    assert(!svc.byo.conversations.has(codexId), "the account copy is still there");
    assert(!(await localList()).some((r) => r.id === codexId), "the local record is still there");
    const left = traces.filter((p) => existsSync(p));
    assert(left.length === 0, `left on disk: ${left.join(", ")}`);
  });

  await check("as a user: wipe the local data from the account menu; the engines' data goes", async () => {
    assert((await localList()).length > 0, "no local conversations left to wipe");
    await page.getByRole("button", { name: /Personel Hesap/ }).click();
    await page.getByRole("menuitem", { name: "Yerel sohbet verilerini sil" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Yerel sohbet verileri silinsin mi?" });
    await dialog.getByText("bu Mac'teki kopyası", { exact: false }).waitFor();
    await page.screenshot({ path: join(artifacts, "local-engine-wipe-confirm.png") });
    await dialog.getByRole("button", { name: "Hepsini sil" }).click();
    await page.locator("[data-toast]").filter({ hasText: "Yerel sohbet verileri bu Mac'ten silindi." }).waitFor({ timeout: 30_000 });
    await page.screenshot({ path: join(artifacts, "local-engine-wiped.png") });
    assert((await localList()).length === 0, "local conversations left after the wipe");
    const left = ["byo", "codex"].map((d) => join(dataDir, d)).filter((p) => existsSync(p) && readdirSync(p).length > 0);
    assert(left.length === 0, `engine data left: ${left.join(", ")}`);
  });

  await check("the page had no uncaught errors", async () => {
    assert(problems.length === 0, problems.join("\n"));
  });
}

try {
  await main();
} catch (e) {
  failed++;
  log(`not ok - setup: ${e?.stack ?? e}`);
} finally {
  await cleanup();
}
log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""}`);
process.exit(failed ? 1 : 0);
