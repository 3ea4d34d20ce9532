#!/usr/bin/env node
// The demo behind `scripts/run --demo`: the test host with the page's test
// build, against the fake service on 127.0.0.1 and the account services'
// local emulators (the in-memory cloud when the Firestore emulator is not
// installed), signed in to a seeded account with a few conversations, a
// decision, a report and a case file. Nothing leaves 127.0.0.1, and none of
// it is in the product executable.
//
// With a display the browser window stays open until it is closed (or
// Ctrl+C); without one the demo saves artifacts/demo.png and ends.
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { createAuthAccount, firestoreAvailable, putDocument, startEmulators } from "../tests/emulators/emulators.mjs";
import { startFakeService } from "../tests/fake-service/server.mjs";
import { buildTestPage, launchBrowser, root, serveTestPage, startTesthost } from "../tests/browser/harness.mjs";
import { account, caseFile, memorySeed, seedDocuments, serveSeed } from "../tests/browser/seed.mjs";

const testhostPath = resolve(process.env.VZ_TESTHOST || join(root, "build/src/testhost/velorin-testhost"));
const chromiumPath = process.env.VZ_CHROMIUM || "/usr/bin/chromium";
const say = (line) => process.stdout.write(`demo: ${line}\n`);

const cleanups = [];
async function cleanup() {
  while (cleanups.length) await cleanups.pop()().catch(() => {});
}
let ending = null;
const end = new Promise((r) => (ending = r));
for (const sig of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(sig, () => ending());

async function main() {
  if (!existsSync(chromiumPath)) throw new Error(`Chromium not found at ${chromiumPath}`);
  if (!existsSync(testhostPath)) throw new Error(`test host missing: ${testhostPath}`);
  const scratch = mkdtempSync(join(tmpdir(), "vz-demo-"));
  cleanups.push(async () => rmSync(scratch, { recursive: true, force: true }));

  const origins = {};
  const pageEnv = {};
  const connect = [];
  const emulated = firestoreAvailable() && process.env.VZ_DEMO_MEMORY !== "1";
  let jobs = null;
  const signIn = account;
  if (emulated) {
    say("starting the account services' emulators…");
    const projectId = "demo-velorin-zelt";
    const emu = await startEmulators({ projectId });
    cleanups.push(() => emu.stop());
    const uid = await createAuthAccount(emu.authUrl, account.email, account.password);
    for (const [path, data] of seedDocuments(uid)) await putDocument(emu.firestoreUrl, projectId, path, data);
    jobs = { create: (id, f) => putDocument(emu.firestoreUrl, projectId, `jobs/${id}`, f), update: (id, f) => putDocument(emu.firestoreUrl, projectId, `jobs/${id}`, f) };
    Object.assign(origins, { VZ_AUTH_EMULATOR: emu.authUrl, VZ_FIRESTORE_EMULATOR: emu.firestoreUrl });
    connect.push(emu.authUrl, emu.firestoreUrl);
  } else {
    say("the Firestore emulator is not installed: the account lives in the page's in-memory cloud");
    const seedFile = join(scratch, "seed.json");
    writeFileSync(seedFile, JSON.stringify(memorySeed()));
    Object.assign(pageEnv, { VZ_MEMORY_CLOUD: "1", VZ_MEMORY_SEED: seedFile });
  }
  const svc = await startFakeService({ jobs });
  cleanups.push(() => svc.stop());
  const site = await startFakeService();
  cleanups.push(() => site.stop());
  serveSeed(svc);
  Object.assign(origins, { VELORIN_ZELT_API_URL: svc.url, VELORIN_ZELT_WEBSITE_URL: site.url });
  connect.push(site.url);

  say("building the page's test build…");
  const dist = join(scratch, "dist");
  buildTestPage(dist, { ...origins, ...pageEnv });
  const host = await startTesthost(testhostPath, { ...origins, VELORIN_ZELT_DATA_DIR: join(scratch, "data"), VELORIN_ZELT_UPDATE_ENDPOINTS: `${svc.url}/zelt/none.json` }, cleanups);
  const origin = `http://127.0.0.1:${host.port}`;

  const headless = !process.env.DISPLAY;
  const context = await launchBrowser(chromiumPath, join(scratch, "profile"), cleanups, { headless, viewport: { width: 1440, height: 900 } });
  await serveTestPage(context, origin, dist, connect);
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(`${origin}/?zelt-token=${host.token}`, { waitUntil: "load" });
  await page.getByLabel("E-posta").fill(signIn.email);
  await page.getByLabel("Şifre", { exact: true }).fill(signIn.password);
  await page.getByRole("button", { name: "Giriş yap" }).click();
  await page.getByTestId("main-layout").waitFor({ timeout: 60_000 });
  say(`signed in as ${signIn.email} (password ${signIn.password})`);

  if (headless) {
    await page.getByRole("region", { name: "Kaldığın yerden" }).getByText(caseFile.title).waitFor({ timeout: 20_000 }).catch(() => {});
    mkdirSync(join(root, "artifacts"), { recursive: true });
    await page.screenshot({ path: join(root, "artifacts/demo.png") });
    say("no display: screenshot saved to artifacts/demo.png");
    return;
  }
  say("close the window or press Ctrl+C to end");
  context.on("close", () => ending());
  await end;
}

let status = 0;
try {
  await main();
} catch (e) {
  status = 1;
  say(`failed: ${e?.stack ?? e}`);
} finally {
  await cleanup();
}
process.exit(status);
