#!/usr/bin/env node
// Browser tests: the real web interface in headless Chromium against the
// real host core, served by velorin-testhost on 127.0.0.1. The page's own
// host bridge is driven through window.__zeltTestBridge, which the bridge
// exposes only on the test host.
//
//   node tests/browser/run.mjs
//
// Environment:
//   VZ_TESTHOST   the test host executable (default build/src/testhost/velorin-testhost)
//   VZ_CHROMIUM   the browser (default /usr/bin/chromium)
//   VZ_ARTIFACTS  where screenshots go (default artifacts/browser)
//
// Ends with the line "N passed, N failed" and a non-zero status on failure.
// The test host and the browser are ended on every path.

import { deepStrictEqual } from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { checkCases, rawRequest } from "./http-checks.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const testhostPath = resolve(process.env.VZ_TESTHOST || join(root, "build/src/testhost/velorin-testhost"));
const chromiumPath = process.env.VZ_CHROMIUM || "/usr/bin/chromium";
const artifacts = resolve(process.env.VZ_ARTIFACTS || join(root, "artifacts/browser"));

const STEP_TIMEOUT_MS = 60_000;
const cleanups = [];
let passed = 0;
let failed = 0;

function log(line) {
  process.stdout.write(line + "\n");
}

async function cleanup() {
  while (cleanups.length) {
    const fn = cleanups.pop();
    try {
      await fn();
    } catch (e) {
      log(`# cleanup: ${e?.message ?? e}`);
    }
  }
}

for (const sig of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.on(sig, async () => {
    log(`# ${sig}: stopping`);
    await cleanup();
    log(`${passed} passed, ${failed + 1} failed`);
    process.exit(1);
  });
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what}: timed out after ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

async function check(name, fn) {
  try {
    await withTimeout(Promise.resolve().then(fn), STEP_TIMEOUT_MS, name);
    passed++;
    log(`ok - ${name}`);
  } catch (e) {
    failed++;
    log(`not ok - ${name}\n  ${String(e?.stack ?? e).split("\n").join("\n  ")}`);
  }
}

function assert(cond, message) {
  if (!cond) throw new Error(message);
}

// Deep equality; object key order does not count (the host's JSON objects
// come back with sorted keys).
function assertEqual(actual, expected, what) {
  try {
    deepStrictEqual(actual, expected);
  } catch {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

// ---- the test host ---------------------------------------------------------

async function startTesthost(dataDir) {
  const child = spawn(testhostPath, ["--watch-stdin"], {
    stdio: ["pipe", "pipe", "pipe"],
    // The page checks for updates after a few seconds: a closed loopback
    // port answers, never the release server.
    env: { ...process.env, VELORIN_ZELT_DATA_DIR: dataDir, VELORIN_ZELT_UPDATE_ENDPOINTS: "http://127.0.0.1:9/zelt/latest.json" },
  });
  let stderr = "";
  child.stderr.on("data", (d) => {
    stderr += d;
    if (stderr.length > 100_000) stderr = stderr.slice(-50_000);
  });
  const exited = new Promise((res) => child.once("exit", (code, signal) => res({ code, signal })));
  cleanups.push(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      const done = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 5000))]);
      if (!done) {
        log("# test host ignored SIGTERM; killing it");
        child.kill("SIGKILL");
        await exited;
      }
    }
  });

  const ready = new Promise((res, rej) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /^VZ_TESTHOST port=(\d+) token=([0-9a-f]{32})$/m.exec(out);
      if (m) res({ port: Number(m[1]), token: m[2] });
    });
    child.once("error", (e) => rej(new Error(`cannot start ${testhostPath}: ${e.message}`)));
    exited.then(({ code, signal }) => rej(new Error(`test host ended early (${code ?? signal}): ${stderr.trim()}`)));
  });
  const info = await withTimeout(ready, 30_000, "test host start");
  return { ...info, child, exited, stderr: () => stderr };
}

// ---- the browser -------------------------------------------------------------

function loadPlaywright() {
  // playwright-core is a dependency of the web project; no second install.
  const require = createRequire(join(root, "web/package.json"));
  try {
    return require("playwright-core");
  } catch (e) {
    throw new Error(`playwright-core is not installed (run "npm ci" in web/): ${e.message}`);
  }
}

async function startBrowser(profileDir) {
  const { chromium } = loadPlaywright();
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-breakpad",
      // Nothing but the test host may be reached.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    ],
  });
  const browserProcess = context.browser()?.process?.() ?? null;
  cleanups.push(async () => {
    await withTimeout(context.close(), 10_000, "browser close").catch((e) => {
      log(`# ${e.message}; killing the browser`);
      try {
        browserProcess?.kill("SIGKILL");
      } catch {
        // already gone
      }
    });
  });
  return context;
}

// ---- the checks ----------------------------------------------------------------

async function main() {
  if (!existsSync(chromiumPath)) {
    log(`SKIP: Chromium not found at ${chromiumPath}; the browser tests need Debian's chromium package.`);
    log("0 passed, 0 failed, 1 skipped");
    return 0;
  }
  if (!existsSync(testhostPath)) {
    log(`not ok - test host executable missing: ${testhostPath} (build the target velorin-testhost)`);
    log("0 passed, 1 failed");
    return 1;
  }

  const scratch = mkdtempSync(join(tmpdir(), "vz-browser-"));
  cleanups.push(() => rmSync(scratch, { recursive: true, force: true }));
  const dataDir = join(scratch, "data");
  const profileDir = join(scratch, "profile");
  mkdirSync(dataDir);
  mkdirSync(profileDir);
  mkdirSync(artifacts, { recursive: true });

  const host = await startTesthost(dataDir);
  const origin = `http://127.0.0.1:${host.port}`;
  log(`# test host on ${origin}`);

  const context = await startBrowser(profileDir);
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors = [];
  page.on("pageerror", (e) => pageErrors.push(e.message));
  // Every console error counts, the browser's "Failed to load resource" for
  // a refused call included, unless a check expects it (expectRefusal).
  page.on("console", (m) => {
    if (m.type() === "error") pageErrors.push(`${m.text()} [${m.location()?.url ?? ""}]`);
  });
  const expectRefusal = async (status, command) => {
    const end = Date.now() + 10_000;
    for (;;) {
      const i = pageErrors.findIndex((e) => e.includes(`status of ${status}`) && e.includes(`/__zelt/invoke/${command}`));
      if (i >= 0) return void pageErrors.splice(i, 1);
      if (Date.now() > end) throw new Error(`no refusal ${status} of ${command} logged; page errors: ${pageErrors.join("\n")}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  };

  // One command through the page's own bridge; a rejection comes back as
  // {error, type}. (The page's content security policy stays on, so the
  // code below is passed as functions, never as text to evaluate.)
  const invoke = (name, args) =>
    page.evaluate(
      async ([n, a]) => {
        try {
          return { value: await window.__zeltTestBridge.invoke(n, a) };
        } catch (e) {
          return { error: e, type: typeof e };
        }
      },
      [name, args],
    );

  await check("the page renders the sign-in screen and hides the token", async () => {
    await page.goto(`${origin}/?zelt-token=${host.token}`, { waitUntil: "load" });
    await page.getByRole("heading", { name: "Tekrar hoş geldiniz" }).waitFor({ timeout: 30_000 });
    assert(!page.url().includes("zelt-token"), `token still in the address: ${page.url()}`);
    assert(await page.evaluate(() => typeof window.__zeltTestBridge?.invoke === "function"), "test bridge missing");
    await page.screenshot({ path: join(artifacts, "start-screen.png") });
  });

  await check("a command round trip returns its JSON value", async () => {
    const args = { a: 1, text: "dilekçe ğüşıöç", list: [1, null, true], nested: { x: "y" } };
    const r = await invoke("__test_echo", args);
    assertEqual(r, { value: args }, "echo");
  });

  await check("a raw byte body round trip returns the same bytes", async () => {
    const r = await page.evaluate(async () => {
      const b = window.__zeltTestBridge;
      const bytes = new Uint8Array(256 * 1024);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 255;
      const back = await b.invokeRaw("__test_echo", bytes, { "x-name": "belge_1.pdf", "x-conv": "local-1" });
      if (!(back instanceof Uint8Array)) return "not bytes: " + Object.prototype.toString.call(back);
      if (back.length !== bytes.length) return "length " + back.length;
      for (let i = 0; i < bytes.length; i++) if (back[i] !== bytes[i]) return "differs at " + i;
      return "same";
    });
    assertEqual(r, "same", "raw echo");
  });

  await check("an unknown command rejects with its text", async () => {
    const r = await invoke("nope");
    assertEqual(r, { error: "Command nope not found", type: "string" }, "unknown command");
    await expectRefusal(400, "nope");
  });

  await check("wrong arguments reject with the invalid-args text", async () => {
    const r = await invoke("agy_step_output", { conversationId: "c", step: -1 });
    assert(r.type === "string", `rejection is not a text: ${JSON.stringify(r)}`);
    assert(
      String(r.error).startsWith("invalid args `step` for command `agy_step_output`: "),
      `unexpected text: ${JSON.stringify(r.error)}`,
    );
    await expectRefusal(400, "agy_step_output");
  });

  await check("listen delivers emitted events in order, per name, until unlisten", async () => {
    const r = await page.evaluate(async () => {
      const b = window.__zeltTestBridge;
      const got = [];
      const other = [];
      const unlisten = await b.listen("test-event", (e) => got.push(e.payload));
      const unOther = await b.listen("other-event", (e) => other.push(e.payload));
      await b.invoke("__test_emit", { event: "test-event", payload: { conv: "t" }, count: 500 });
      await b.invoke("__test_emit", { event: "other-event", payload: "o", count: 2 });
      const deadline = Date.now() + 20000;
      while ((got.length < 500 || other.length < 2) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      const inOrder = got.every((p, i) => p.seq === i && p.conv === "t");
      unlisten();
      await b.invoke("__test_emit", { event: "test-event", payload: { conv: "late" }, count: 3 });
      await b.invoke("__test_emit", { event: "other-event", payload: "end", count: 1 });
      while (other.length < 3 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      unOther();
      return { count: got.length, inOrder, other };
    });
    assertEqual(r, { count: 500, inOrder: true, other: ["o", "o", "end"] }, "events");
  });

  await check("the bridge keeps working after a reload (token kept for the tab)", async () => {
    await page.reload({ waitUntil: "load" });
    await page.getByRole("heading", { name: "Tekrar hoş geldiniz" }).waitFor({ timeout: 30_000 });
    const r = await invoke("__test_echo", { again: true });
    assertEqual(r, { value: { again: true } }, "echo after reload");
  });

  await check("the page without the token cannot call the host", async () => {
    const r = await page.evaluate(async () => {
      const res = await fetch("/__zelt/invoke/__test_echo", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: "{}",
      });
      return res.status;
    });
    assertEqual(r, 403, "status");
    await expectRefusal(403, "__test_echo");
  });

  for (const c of checkCases(host)) await check(c.name, () => c.run(rawRequest.bind(null, host.port)));

  await check("no uncaught errors in the page", async () => {
    assertEqual(pageErrors, [], "page errors");
  });

  await check("the test host ends cleanly on SIGTERM", async () => {
    await context.close();
    host.child.kill("SIGTERM");
    const { code, signal } = await withTimeout(host.exited, 10_000, "test host exit");
    assertEqual({ code, signal }, { code: 0, signal: null }, "exit");
    if (host.stderr().trim()) log(`# test host stderr:\n${host.stderr().trim()}`);
  });
  return failed === 0 ? 0 : 1;
}

let status = 1;
try {
  status = await main();
} catch (e) {
  failed++;
  log(`not ok - setup\n  ${String(e?.stack ?? e).split("\n").join("\n  ")}`);
  status = 1;
} finally {
  await cleanup();
}
if (passed + failed > 0) log(`${passed} passed, ${failed} failed`);
process.exit(status);
