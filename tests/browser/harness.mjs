// What the browser suites and the demo share: the page's test build, the
// test host, the test page served in place of the embedded one, and the
// browser. Every start registers its stop in the caller's `cleanups`.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

export function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([promise, new Promise((_, rej) => (timer = setTimeout(() => rej(new Error(`${what}: timed out after ${ms} ms`)), ms)))]).finally(() =>
    clearTimeout(timer),
  );
}

// The page's test build (origins on 127.0.0.1) into outDir.
export function buildTestPage(outDir, env) {
  const r = spawnSync("npx", ["--no", "--", "vite", "build", "--bypass-lock", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], {
    cwd: join(root, "web"),
    env: { ...process.env, ...env, VZ_WEB_TARGET: "test" },
    encoding: "utf8",
    timeout: 180_000,
  });
  if (r.status !== 0) throw new Error(`test page build failed: ${r.stderr || r.stdout}`);
}

// Starts velorin-testhost; answers {port, token, stderr(), stdout()} once it
// announces itself.
export async function startTesthost(testhostPath, env, cleanups, { stdio = "pipe" } = {}) {
  const child = spawn(testhostPath, ["--watch-stdin"], { stdio: ["pipe", "pipe", "pipe"], env: { ...process.env, ...env } });
  let stderr = "";
  child.stderr.on("data", (d) => {
    stderr = (stderr + d).slice(-50_000);
    if (stdio === "inherit") process.stderr.write(d);
  });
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
  let out = "";
  const info = await withTimeout(
    new Promise((res, rej) => {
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
  // Everything it and its relaunched successor print (the successor
  // inherits the same standard output).
  return { ...info, child, exited, stderr: () => stderr, stdout: () => out };
}

// The test page's files in place of the embedded ones, with the test
// host's headers; its policy gains the loopback origins of the services.
export async function serveTestPage(context, origin, distDir, connectOrigins) {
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
      const types = { html: "text/html", js: "text/javascript", mjs: "text/javascript", css: "text/css", woff2: "font/woff2", woff: "font/woff", svg: "image/svg+xml" };
      headers["content-type"] = types[file.split(".").pop()] ?? "application/octet-stream";
      if (!file.endsWith(".html")) delete headers["content-security-policy"];
      await route.fulfill({ status: 200, headers, body: readFileSync(file) });
    },
  );
}

// Chromium with a profile of its own that reaches nothing but loopback.
export async function launchBrowser(chromiumPath, profile, cleanups, { headless = true, viewport = { width: 1280, height: 800 } } = {}) {
  const require = createRequire(join(root, "web/package.json"));
  const { chromium } = require("playwright-core");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless,
    viewport,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      // Lets a check collect garbage on purpose (window.gc).
      "--js-flags=--expose-gc",
      // The page's files come from this runner, which the browser counts as
      // a public origin; every service here is on loopback.
      "--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessSendPreflights,PrivateNetworkAccessRespectPreflightResults,BlockInsecurePrivateNetworkRequests"],
  });
  cleanups.push(() => withTimeout(context.close(), 10_000, "browser close"));
  return context;
}

export class Skip extends Error {}

// One suite's bookkeeping: its cleanups (run on every path, a signal
// included), its checks with their counts and evidence, and the closing
// line "N passed, N failed[, N skipped]". `evidence(name)` answers what a
// failed check leaves behind (a screenshot, console lines).
export function createRunner({ evidence = async () => "" } = {}) {
  const cleanups = [];
  const counts = { passed: 0, failed: 0, skipped: 0 };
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
      log(`${counts.passed} passed, ${counts.failed + 1} failed`);
      process.exit(1);
    });
  }
  // A stray rejection must not end the run before the services are stopped.
  process.on("unhandledRejection", (e) => log(`# unhandled rejection: ${e?.message ?? e}`));

  // A check that follows several records through the emulator's listen
  // stream may wait out more than one of its back-offs: it names a larger
  // budget in `timeoutMs`.
  async function check(name, fn, { timeoutMs = 90_000 } = {}) {
    const began = Date.now();
    const took = () => `  took ${((Date.now() - began) / 1000).toFixed(1)} s`;
    try {
      await withTimeout(Promise.resolve().then(fn), timeoutMs, name);
      counts.passed++;
      log(`ok - ${name}\n${took()}`);
    } catch (e) {
      if (e instanceof Skip) {
        counts.skipped++;
        log(`skip - ${name}: ${e.message}`);
        return;
      }
      counts.failed++;
      log(`not ok - ${name}\n${took()}\n  ${String(e?.stack ?? e).split("\n").join("\n  ")}\n${await evidence(name)}`);
    }
  }
  function assert(cond, message) {
    if (!cond) throw new Error(message);
  }
  // Runs the suite's main, then the cleanups; ends the process.
  async function run(main) {
    try {
      await main();
    } catch (e) {
      counts.failed++;
      log(`not ok - setup\n  ${String(e?.stack ?? e).split("\n").join("\n  ")}`);
    } finally {
      await cleanup();
    }
    log(`${counts.passed} passed, ${counts.failed} failed${counts.skipped ? `, ${counts.skipped} skipped` : ""}`);
    process.exit(counts.failed ? 1 : 0);
  }
  return { cleanups, counts, log, check, assert, run };
}
