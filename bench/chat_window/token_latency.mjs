#!/usr/bin/env node
// Time from the fake service writing a chat token to its text being in the
// chat view's DOM, for a signed-in user of the page's test build:
//   - in the real window (velorin-zelt-test under Xvfb, WebKitGTK, the
//     host's HTTP fetch streaming the answer to the page);
//   - in Chromium through the browser test host (velorin-testhost), the same
//     host fetch behind its loopback bridge.
// Prints the median and p99 over TOKENS tokens (default 1,000, GAP_MS apart,
// default 10) for each; the goal is one frame (16 ms) at the median. Beside
// them: the frame interval, and how long a task queued as a frame began
// waited while the answer streamed. Both
// clocks are the machine's wall clock (the page's timeOrigin + now), so a
// figure carries the page's timer precision (WebKit rounds to about 1 ms).
// A bench, not a test: it prints figures and fails only when it cannot run.
//
//   node bench/chat_window/token_latency.mjs        (after building the
//   targets velorin-zelt-test and velorin-testhost in build/)
//
// Needs Xvfb, Debian's chromium, the emulators of tests/emulators; ONLY=window
// or ONLY=chromium runs one side; PARAGRAPH_WORDS=n breaks the answer into
// paragraphs of n words. Nothing leaves 127.0.0.1.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { prepareChatServices } from "../../tests/window/chat_services.mjs";
import { cleanup, cleanups, startProcess, startXvfb, waitLine, windowEnv } from "../support/processes.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.env.VZ_BUILD_DIR || join(root, "build"));
const windowApp = join(build, "src/velorin-zelt-test");
const testhost = join(build, "src/testhost/velorin-testhost");
const chromiumPath = process.env.VZ_CHROMIUM || "/usr/bin/chromium";
const TOKENS = Number(process.env.TOKENS ?? 1000);
const GAP_MS = Number(process.env.GAP_MS ?? 10);
const ONLY = process.env.ONLY ?? "";
// Starts a new paragraph every PARAGRAPH_WORDS tokens (0: the answer is one
// growing paragraph, the costliest shape for the markdown parse).
const PARAGRAPH_WORDS = Number(process.env.PARAGRAPH_WORDS ?? 0);
const pageScript = readFileSync(join(root, "tests/window/page_kit.js"), "utf8") + readFileSync(join(root, "bench/chat_window/token_page.js"), "utf8");
const now = () => performance.timeOrigin + performance.now();


// The fake backend: each chat message is answered with TOKENS numbered
// words, GAP_MS apart; the write time of each is kept for the run.
let sent = [];
const service = createServer((req, res) => {
  req.resume();
  if (req.method !== "POST" || req.url !== "/chat/message") {
    res.writeHead(404, { "content-type": "application/json" });
    return void res.end('{"detail":"Not Found"}');
  }
  res.writeHead(200, { "Content-Type": "text/event-stream", "X-Conversation-Id": "bench" });
  res.flushHeaders();
  sent = [];
  let i = 0;
  const timer = setInterval(() => {
    if (i === TOKENS) {
      clearInterval(timer);
      return void res.end('data: {"type":"done"}\n\n');
    }
    sent[i] = now();
    const text = PARAGRAPH_WORDS > 0 && i > 0 && i % PARAGRAPH_WORDS === 0 ? `\n\nw${i}` : ` w${i}`;
    res.write(`data: ${JSON.stringify({ type: "token", text })}\n\n`);
    i++;
  }, GAP_MS);
  res.on("close", () => clearInterval(timer));
});

function figures(what, { arrivals, received, rtt, frames, idle, taskWaits }) {
  for (const [stage, xs] of [
    ["one bridge call's round trip", rtt],
    ["frame interval, idle", idle],
    ["frame interval while streaming", frames],
    ["a task queued as a frame began, to its start, while streaming", taskWaits],
  ]) {
    if (!xs?.length) continue;
    const r = [...xs].sort((a, b) => a - b);
    console.log(`${what}: ${stage} over ${r.length}: median ${r[r.length >> 1].toFixed(2)} ms, max ${r.at(-1).toFixed(2)} ms`);
  }
  for (const [stage, times] of [["token to page (decoded)", received], ["token to DOM", arrivals]]) {
    const latency = sent.map((t, i) => times?.[i] - t).filter((v) => Number.isFinite(v));
    if (latency.length === 0) {
      console.log(`${what}: ${stage}: no token arrived`);
      continue;
    }
    const sorted = [...latency].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    // The first and last tenth apart: a backlog that grows over the stream
    // shows as a rising figure.
    const tenth = Math.max(1, Math.floor(latency.length / 10));
    const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
    console.log(
      `${what}: ${stage} over ${latency.length} tokens, ${GAP_MS} ms apart: median ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms, max ${sorted.at(-1).toFixed(2)} ms` +
        ` (mean of the first tenth ${mean(latency.slice(0, tenth)).toFixed(1)} ms, last tenth ${mean(latency.slice(-tenth)).toFixed(1)} ms)`,
    );
  }
}

async function realWindow(svc, api, scratch) {
  const display = await startXvfb();
  const script = join(scratch, "page.js");
  writeFileSync(script, `var LOGIN = ${JSON.stringify(svc.login)}, TOKENS = ${TOKENS}, REPORT = null;\n${pageScript}`);
  const app = startProcess(windowApp, [], windowEnv({ display, scratch, api, svc, script }));
  const [, json] = await waitLine(app, /^VZ_TEST_REPORT (.*)$/, TOKENS * GAP_MS * 10 + 240_000, "real window");
  const r = JSON.parse(json);
  if (r.error) throw new Error(`real window: ${r.error}`);
  figures("real window (WebKitGTK, host fetch)", r);
}

async function chromiumThroughTestHost(svc, api, scratch) {
  const host = startProcess(testhost, ["--watch-stdin"], {
    VELORIN_ZELT_DATA_DIR: join(scratch, "testhost-data"),
    VELORIN_ZELT_UPDATE_ENDPOINTS: `${api}/zelt/none.json`,
    VELORIN_ZELT_API_URL: api,
    VELORIN_ZELT_WEBSITE_URL: api,
  }, ["pipe", "pipe", "pipe"]);
  const [, port, token] = await waitLine(host, /^VZ_TESTHOST port=(\d+) token=([0-9a-f]{32})$/, 30_000, "test host");
  const origin = `http://127.0.0.1:${port}`;
  const { chromium } = createRequire(join(root, "web/package.json"))("playwright-core");
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ["--no-sandbox", "--disable-gpu", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      "--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessSendPreflights,PrivateNetworkAccessRespectPreflightResults,BlockInsecurePrivateNetworkRequests"],
  });
  cleanups.push(() => browser.close());
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  // The test build's files in place of the host's embedded ones, with the
  // host's own headers and the emulators added to the page's connect sources.
  await context.route((url) => url.origin === origin && !url.pathname.startsWith("/__zelt/"), async (route) => {
    const url = new URL(route.request().url());
    const file = join(svc.dist, url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname));
    if (!file.startsWith(svc.dist) || !existsSync(file)) return route.fulfill({ status: 404, body: "" });
    const original = await route.fetch({ url: `${origin}/index.html` });
    const headers = { ...original.headers() };
    delete headers["content-length"];
    delete headers["content-encoding"];
    if (file.endsWith(".html")) headers["content-security-policy"] = headers["content-security-policy"].replace(/connect-src ([^;]*)/, (_, s) => `connect-src ${s} ${svc.connect.join(" ")}`);
    else delete headers["content-security-policy"];
    const types = { html: "text/html", js: "text/javascript", css: "text/css", woff2: "font/woff2", wasm: "application/wasm", mjs: "text/javascript" };
    headers["content-type"] = types[file.split(".").pop()] ?? "application/octet-stream";
    await route.fulfill({ status: 200, headers, body: readFileSync(file) });
  });
  const page = await context.newPage();
  const reported = new Promise((res) => page.exposeFunction("__benchReport", res));
  await page.addInitScript(`var LOGIN = ${JSON.stringify(svc.login)}, TOKENS = ${TOKENS}, REPORT = (r) => window.__benchReport(r);\n${pageScript}`);
  await page.goto(`${origin}/?zelt-token=${token}`, { waitUntil: "load" });
  const r = await Promise.race([reported, new Promise((_, rej) => setTimeout(() => rej(new Error("Chromium: no report")), TOKENS * GAP_MS * 10 + 240_000))]);
  if (r.error) throw new Error(`Chromium: ${r.error}`);
  figures("Chromium through the test host", r);
}

async function main() {
  for (const [what, path] of [["velorin-zelt-test", windowApp], ["velorin-testhost", testhost]])
    if (!existsSync(path)) throw new Error(`${what} missing at ${path}: build it first`);
  await new Promise((r) => service.listen(0, "127.0.0.1", r));
  cleanups.push(() => new Promise((r) => {
    service.close(r);
    service.closeAllConnections();
  }));
  const api = `http://127.0.0.1:${service.address().port}`;
  const svc = await prepareChatServices({ apiUrl: api });
  if (svc.skip) return void console.log(`skipped: ${svc.skip}`);
  cleanups.push(svc.stop);
  const scratch = mkdtempSync(join(tmpdir(), "vz-chat-bench-"));
  cleanups.push(async () => rmSync(scratch, { recursive: true, force: true }));
  if (ONLY !== "chromium") await realWindow(svc, api, scratch);
  if (ONLY !== "window") await chromiumThroughTestHost(svc, api, scratch);
}

main()
  .then(cleanup, async (e) => {
    console.error(`token_latency: ${e?.stack ?? e}`);
    await cleanup();
    process.exitCode = 1;
  })
  .then(() => process.exit());
