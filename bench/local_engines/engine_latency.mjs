#!/usr/bin/env node
// The local-engine chat's figures for a staff account of the page's test
// build, with the fake agent CLI as the user's `claude`:
//   - engine line to DOM: from the fake writing each of WORDS numbered text
//     deltas (default 1,000, GAP_MS apart, default 10) to the word being in
//     the chat view's DOM, median and p99, in the real window (Xvfb,
//     WebKitGTK) and in Chromium through the browser test host;
//   - the rate at which the host delivers engine events to the page: a burst
//     of BURST deltas (default 2,000) at the start of the answer, counted by
//     a listener in the page while the chat shows them (a burst of 20,000
//     kept the real window's chat busy for minutes);
//   - where a line's time goes: to the page's listener (the host's delivery),
//     from there to the next animation frame, and that frame's work up to
//     the DOM; how long a task queued as that frame began waited; how many
//     lines each delivery carried and how long the page took to run it; the
//     frame interval; and in the real window the CPU of the app's process
//     tree (cores) while the numbered lines streamed;
//   - beside them, the server chat's token to DOM (bench/chat_window/
//     token_latency.mjs, run as is) and each engine parser's throughput over
//     a 10,000-line turn against five times the fastest delivery rate seen
//     (web/src/features/localEngines/staff/parsers/parsers.bench.ts).
// The goal for a line is one frame (16 ms) at the median. Both clocks are
// the machine's wall clock. A bench, not a test: it prints figures and fails
// only when it cannot run.
//
//   node bench/local_engines/engine_latency.mjs   (after building
//   velorin-zelt-test, velorin-testhost and vz_fake_agent in build/)
//
// ONLY=window or ONLY=chromium runs one side; SKIP_CHAT=1 leaves out the
// server chat's figures, SKIP_PARSERS=1 the parsers'; PARAGRAPH_WORDS=n
// breaks the answer into paragraphs of n words (the server chat's figures
// too). Nothing leaves
// 127.0.0.1.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { serveTestPage, startTesthost } from "../../tests/browser/harness.mjs";
import { startFakeService } from "../../tests/fake-service/server.mjs";
import { prepareChatServices } from "../../tests/window/chat_services.mjs";
import { cleanup, cleanups, startProcess, startXvfb, waitLine, windowEnv } from "../support/processes.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.env.VZ_BUILD_DIR || join(root, "build"));
const windowApp = join(build, "src/velorin-zelt-test");
const testhost = join(build, "src/testhost/velorin-testhost");
const fakeAgent = join(build, "tests/fixtures/vz_fake_agent");
const chromiumPath = process.env.VZ_CHROMIUM || "/usr/bin/chromium";
const WORDS = Number(process.env.WORDS ?? 1000);
const GAP_MS = Number(process.env.GAP_MS ?? 10);
// Starts a new paragraph every PARAGRAPH_WORDS deltas (0: the answer is one
// growing paragraph, the costliest shape to parse and to paint).
const PARAGRAPH_WORDS = Number(process.env.PARAGRAPH_WORDS ?? 0);
const BURST = Number(process.env.BURST ?? 2000);
const ONLY = process.env.ONLY ?? "";
const pageScript = readFileSync(join(root, "tests/window/page_kit.js"), "utf8") + readFileSync(join(root, "bench/local_engines/engine_page.js"), "utf8");
const rates = [];


// A home whose ~/.local/bin/claude is the fake agent, with its scenario.
function agentHome(scratch, name) {
  const home = join(scratch, name);
  mkdirSync(join(home, ".local/bin"), { recursive: true });
  mkdirSync(join(home, "fake"), { recursive: true });
  symlinkSync(fakeAgent, join(home, ".local/bin/claude"));
  writeFileSync(join(home, "fake/claude.scenario"), `burst=${BURST}\nslow_ms=5000\nstream=${WORDS}\nstream_gap_ms=${GAP_MS}\nstream_paragraph=${PARAGRAPH_WORDS}\n`);
  return { HOME: home, SHELL: "/bin/sh", VZ_FAKE_DIR: join(home, "fake") };
}

// The fake notes its write times once its last line is out, which may be
// just after the page saw that line.
async function writeTimes(env) {
  const file = join(env.VZ_FAKE_DIR, "claude.stream-times");
  for (let waited = 0; !existsSync(file) && waited < 30_000; waited += 100) await new Promise((r) => setTimeout(r, 100));
  return readFileSync(file, "utf8").trim().split("\n").map(Number);
}

async function figures(what, env, r) {
  if (!r.complete) console.log(`${what}: only ${r.arrivals.length} of ${WORDS} words reached the DOM in time`);
  const sent = await writeTimes(env);
  if (r.burst.count > 1) {
    const rate = (r.burst.count - 1) / ((r.burst.last - r.burst.first) / 1000);
    rates.push(rate);
    console.log(`${what}: engine events delivered to the page: ${r.burst.count} of ${BURST} at ${Math.round(rate).toLocaleString("en")} events/s`);
  }
  const frames = r.frames ?? [];
  const gaps = frames.slice(1).map((t, i) => t - frames[i]);
  if (gaps.length) {
    const sorted = [...gaps].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    console.log(`${what}: frame interval while streaming over ${gaps.length}: median ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms, max ${sorted.at(-1).toFixed(2)} ms`);
  }
  const batches = r.batches ?? [];
  if (batches.length) {
    const sorted = [...batches].sort((a, b) => a - b);
    const took = [...(r.batchTimes ?? [])].sort((a, b) => a - b);
    console.log(
      `${what}: numbered lines reached the page in ${batches.length} deliveries: median ${sorted[sorted.length >> 1]} lines, max ${sorted.at(-1)};` +
        ` the page ran one in ${took[took.length >> 1]?.toFixed(2)} ms at the median, max ${took.at(-1)?.toFixed(2)} ms`,
    );
  }
  // The first frame that starts after each line reached the listener.
  const frameOf = (r.received ?? []).map((t) => frames.findIndex((f) => f >= t));
  const nextFrame = frameOf.map((k) => frames[k]);
  const afterFrame = frameOf.map((k) => r.afterFrames?.[k]);
  const stages = [
    ["engine line to page listener", (i) => r.received?.[i] - sent[i]],
    ["page listener to next frame", (i) => nextFrame[i] - r.received?.[i]],
    ["that frame to DOM", (i) => r.arrivals?.[i] - nextFrame[i]],
    ["a task queued as that frame began, to its start", (i) => afterFrame[i] - nextFrame[i]],
    ["engine line to DOM", (i) => r.arrivals?.[i] - sent[i]],
  ];
  for (const [stage, of] of stages) {
    const latency = sent.map((_, i) => of(i)).filter((v) => Number.isFinite(v));
    if (latency.length === 0) {
      console.log(`${what}: ${stage}: no line arrived`);
      continue;
    }
    const sorted = [...latency].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    console.log(
      `${what}: ${stage} over ${latency.length} lines, ${GAP_MS} ms apart: median ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms, max ${sorted.at(-1).toFixed(2)} ms${stage === "engine line to DOM" ? " (goal: 16 ms at the median)" : ""}`,
    );
  }
}

const limit = () => WORDS * GAP_MS * 10 + 300_000;

// CPU seconds of a process and its descendants, from /proc.
function treeCpu(root) {
  const ticks = 100; // the kernel's clock ticks per second on Linux
  const kids = new Map();
  const cpu = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue;
    }
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const pid = Number(name);
    const ppid = Number(f[1]);
    cpu.set(pid, (Number(f[11]) + Number(f[12])) / ticks);
    if (!kids.has(ppid)) kids.set(ppid, []);
    kids.get(ppid).push(pid);
  }
  let total = 0;
  for (const todo = [root]; todo.length; ) {
    const pid = todo.pop();
    total += cpu.get(pid) ?? 0;
    todo.push(...(kids.get(pid) ?? []));
  }
  return total;
}

// Samples the tree's CPU time until stopped; `between(a, b)` answers the
// cores it used on average between two wall-clock times.
function sampleCpu(pid) {
  const samples = [];
  const take = () => samples.push({ t: performance.timeOrigin + performance.now(), cpu: treeCpu(pid) });
  take();
  const timer = setInterval(take, 200);
  const at = (t) => {
    const i = samples.findIndex((s) => s.t >= t);
    return samples[i < 0 ? samples.length - 1 : i];
  };
  return {
    stop: () => clearInterval(timer),
    between: (a, b) => {
      const [x, y] = [at(a), at(b)];
      return y.t > x.t ? (y.cpu - x.cpu) / ((y.t - x.t) / 1000) : NaN;
    },
  };
}

async function realWindow(svc, api, scratch) {
  const display = await startXvfb();
  const script = join(scratch, "page.js");
  writeFileSync(script, `var LOGIN = ${JSON.stringify(svc.login)}, WORDS = ${WORDS}, REPORT = null;\n${pageScript}`);
  const agent = agentHome(scratch, "window-home");
  const app = startProcess(windowApp, [], { ...agent, ...windowEnv({ display, scratch, api, svc, script }) });
  const cpu = sampleCpu(app.pid);
  const [, json] = await waitLine(app, /^VZ_TEST_REPORT (.*)$/, limit(), "real window");
  cpu.stop();
  const r = JSON.parse(json);
  if (r.error) throw new Error(`real window: ${r.error}`);
  await figures("real window (WebKitGTK)", agent, r);
  const numbered = r.received.filter(Number.isFinite);
  const cores = cpu.between(numbered[0], r.arrivals.at(-1));
  console.log(`real window (WebKitGTK): the app's process tree used ${cores.toFixed(2)} cores while the numbered lines streamed (goal: at most 1)`);
}

async function chromiumThroughTestHost(svc, api, scratch) {
  const agent = agentHome(scratch, "testhost-home");
  const { port, token } = await startTesthost(testhost, {
    ...agent,
    VELORIN_ZELT_DATA_DIR: join(scratch, "testhost-data"),
    VELORIN_ZELT_UPDATE_ENDPOINTS: `${api}/zelt/none.json`,
    VELORIN_ZELT_API_URL: api,
    VELORIN_ZELT_WEBSITE_URL: api,
  }, cleanups);
  const origin = `http://127.0.0.1:${port}`;
  const { chromium } = createRequire(join(root, "web/package.json"))("playwright-core");
  const context = await chromium.launchPersistentContext(join(scratch, "profile"), {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ["--no-sandbox", "--disable-gpu", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      "--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessSendPreflights,PrivateNetworkAccessRespectPreflightResults,BlockInsecurePrivateNetworkRequests"],
  });
  cleanups.push(() => context.close());
  await serveTestPage(context, origin, svc.dist, svc.connect);
  const page = context.pages()[0] ?? (await context.newPage());
  const reported = new Promise((res) => page.exposeFunction("__benchReport", res));
  await page.addInitScript(`var LOGIN = ${JSON.stringify(svc.login)}, WORDS = ${WORDS}, REPORT = (r) => window.__benchReport(r);\n${pageScript}`);
  await page.goto(`${origin}/?zelt-token=${token}`, { waitUntil: "load" });
  const r = await Promise.race([reported, new Promise((_, rej) => setTimeout(() => rej(new Error("Chromium: no report")), limit()))]);
  if (r.error) throw new Error(`Chromium: ${r.error}`);
  await figures("Chromium through the test host", agent, r);
}

// Runs a figure-printing program and passes on its figure lines.
function passOn(cmd, args, opts, keep, prefix) {
  return new Promise((res) => {
    const child = spawn(cmd, args, { ...opts, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (out += d));
    child.once("exit", (code) => {
      const lines = out.split("\n").filter((l) => keep.test(l));
      for (const l of lines) console.log(`${prefix}${l.replace(/\x1b\[[0-9;]*m/g, "")}`);
      if (code !== 0 || lines.length === 0) console.log(`${prefix}did not run (exit ${code}): ${out.slice(-500)}`);
      res();
    });
  });
}

async function main() {
  for (const [what, path] of [["velorin-zelt-test", windowApp], ["velorin-testhost", testhost], ["vz_fake_agent", fakeAgent]])
    if (!existsSync(path)) throw new Error(`${what} missing at ${path}: build it first`);
  const service = await startFakeService();
  cleanups.push(() => service.stop());
  const svc = await prepareChatServices({ apiUrl: service.url, staff: true });
  if (svc.skip) return void console.log(`skipped: ${svc.skip}`);
  cleanups.push(svc.stop);
  const scratch = mkdtempSync(join(tmpdir(), "vz-engine-bench-"));
  cleanups.push(async () => rmSync(scratch, { recursive: true, force: true }));
  if (ONLY !== "chromium") await realWindow(svc, service.url, scratch);
  if (ONLY !== "window") await chromiumThroughTestHost(svc, service.url, scratch);
  await cleanup();

  if (process.env.SKIP_CHAT !== "1") {
    await passOn(process.execPath, [join(root, "bench/chat_window/token_latency.mjs")], { env: { ...process.env, TOKENS: String(WORDS), GAP_MS: String(GAP_MS), PARAGRAPH_WORDS: String(PARAGRAPH_WORDS) } },
      /token to DOM/, "server chat, ");
  }
  if (process.env.SKIP_PARSERS !== "1") {
    const rate = rates.length ? Math.round(Math.max(...rates)) : "";
    await passOn("npx", ["--no", "--", "vitest", "bench", "--run", "src/features/localEngines/staff/parsers/parsers.bench.ts"],
      { cwd: join(root, "web"), env: { ...process.env, VZ_ENGINE_EVENT_RATE: String(rate) } }, /lines\/s/, "parser ");
  }
}

main()
  .then(cleanup, async (e) => {
    console.error(`engine_latency: ${e?.stack ?? e}`);
    await cleanup();
    process.exitCode = 1;
  })
  .then(() => process.exit());
