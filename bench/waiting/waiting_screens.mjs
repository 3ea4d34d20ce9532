#!/usr/bin/env node
// What the window spends while the user waits: the app's process tree in
// the real window (Xvfb, the page's test build signed in against the
// emulators and the fake service) on screens that stay up for minutes,
// beside the same window at rest on the chat screen:
//   - a decision search waiting on its job (the step list and the clock);
//   - a doctrine research waiting on its job (the constellation);
//   - a report job started from a chat answer (the job card);
//   - a petition being written (the flow drawing).
// For each: the tree's processor time (% of a core) over MEASURE_S
// seconds, then, when strace is here, the frames the web process hands to
// the window over 5 s (each frame is a new shared-memory bitmap the size
// of its painted region: counted by its size). Median of ROUNDS rounds.
// Needs velorin-zelt-test in build/ (VZ_BUILD_DIR) and the emulators of
// tests/emulators. Prints figures; it is not a test.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { putDocument } from "../../tests/emulators/emulators.mjs";
import { startFakeService } from "../../tests/fake-service/server.mjs";
import { prepareChatServices } from "../../tests/window/chat_services.mjs";
import { cleanup, cleanups, startProcess, startXvfb, waitLine, windowEnv } from "../support/processes.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const build = resolve(process.env.VZ_BUILD_DIR || join(root, "build"));
const ROUNDS = Number(process.env.ROUNDS || 2);
const MEASURE_S = Number(process.env.MEASURE_S || 8);
const pageScript = readFileSync(join(root, "tests/window/page_kit.js"), "utf8") + readFileSync(join(root, "bench/waiting/waiting_page.js"), "utf8");
const hasStrace = spawnSync("strace", ["-V"]).status === 0;

const SCREENS = [
  ["rest", "the chat screen after sign-in, nothing running (floor)"],
  ["decision", "a decision search waiting (steps, clock)"],
  ["doctrine", "a doctrine research waiting (constellation)"],
  ["jobcard", "a report job's card in the chat"],
  ["petition", "a petition being written (flow drawing)"],
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticksOf = (pid) => {
  try {
    const f = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    return Number(f[11]) + Number(f[12]);
  } catch {
    return 0;
  }
};
const childrenOf = (pid) => {
  const out = [];
  for (const task of readdirSync(`/proc/${pid}/task`))
    try {
      out.push(...readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number));
    } catch {
      // gone
    }
  return out;
};
const treeOf = (pid) => [pid, ...childrenOf(pid).flatMap(treeOf)];
const commOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};

async function measure(app) {
  const tree = treeOf(app.pid);
  const ticks = () => tree.reduce((n, p) => n + ticksOf(p), 0);
  const t0 = ticks();
  const w0 = Date.now();
  await sleep(MEASURE_S * 1000);
  const core = ((ticks() - t0) / 100 / ((Date.now() - w0) / 1000)) * 100;
  let frames = NaN;
  let bytes = NaN;
  const web = tree.find((p) => commOf(p).startsWith("WebKitWebProces"));
  if (hasStrace && web) {
    const r = spawnSync("timeout", ["5", "strace", "-f", "-e", "trace=ftruncate", "-p", String(web)], { encoding: "utf8" });
    const sizes = [...(r.stderr ?? "").matchAll(/ftruncate\(\d+, (\d+)\)/g)].map((m) => Number(m[1]));
    frames = sizes.length / 5;
    bytes = sizes.reduce((a, b) => a + b, 0) / 5 / 1e6;
  }
  return { core, frames, bytes };
}

async function round(svc, service, display, scratch, screen) {
  const dir = mkdtempSync(join(scratch, `${screen}-`));
  const script = join(dir, "page.js");
  writeFileSync(script, `var LOGIN = ${JSON.stringify(svc.login)}, SCREEN = ${JSON.stringify(screen)};\n${pageScript}`);
  const searches = () => service.requests.filter((r) => r.path === "/jobs/search");
  const before = searches().length;
  const app = startProcess(join(build, "src/velorin-zelt-test"), [], { HOME: join(dir, "home"), ...windowEnv({ display, scratch: dir, api: service.url, svc, script }) });
  try {
    const [, json] = await waitLine(app, /^VZ_TEST_REPORT (.*)$/, 180_000, `${screen} window`);
    const r = JSON.parse(json);
    if (r.error) throw new Error(`${screen}: ${r.error}`);
    if (screen === "doctrine" || screen === "jobcard") {
      // This round's search; the fake numbers the jobs it starts in order.
      const sent = await service.waitForRequest((q) => q === searches()[before], 20_000);
      const id = `job-${before + 1}`;
      if (screen === "doctrine") {
        const works = Array.from({ length: 24 }, (_, i) => ({ k: `e${i}`, ad: `Yazar ${i}`, tip: ["m", "t", "pas", "orman"][i % 4] }));
        await service.advanceJob(id, { status: "processing", input: sent.body, createdAt: new Date(), progress: { asama: "okuma", eserler: works, arama: 5, eser: 24, okunan: { k: "e3", ad: "Yazar 3", baslik: "Etkin pişmanlık", sayfa: 41 }, dogrulanan: ["e1", "e2"], ts: Date.now() } });
      } else {
        // A running report whose clock moves its bar: past half its time,
        // in the third of four stages.
        await service.advanceJob(id, { input: sent.body, userId: "u", mode: "report", createdAt: new Date(Date.now() - 100_000), status: "processing", progress: { stage: "rerank" } });
      }
    }
    await sleep(4000);
    return await measure(app);
  } finally {
    app.kill("SIGTERM");
    await Promise.race([app.exited, sleep(10_000)]);
    rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const jobsAt = { url: null };
  const jobs = {
    create: (id, fields) => putDocument(jobsAt.url, "demo-velorin-zelt", `jobs/${id}`, fields),
    update: (id, fields) => putDocument(jobsAt.url, "demo-velorin-zelt", `jobs/${id}`, fields),
  };
  const service = await startFakeService({ jobs });
  cleanups.push(() => service.stop());
  const svc = await prepareChatServices({ apiUrl: service.url });
  if (svc.skip) return void console.log(`skipped: ${svc.skip}`);
  cleanups.push(svc.stop);
  jobsAt.url = svc.connect[1];
  const sse = (r) => `data: ${JSON.stringify(r)}\n\n`;
  service.always("POST /chat/message", {
    status: 200,
    headers: { "content-type": "text/event-stream" },
    stream: [
      { type: "conversation_id", id: "sohbet-bekleme" },
      { type: "token", text: "Kira tespitinde hakkaniyet indirimi uygulanır." },
      { type: "done", messageId: "m-oneri", nextStep: { type: "report", query: "kira tespit davası hakkaniyet indirimi", collection: "hukuk" } },
    ].map(sse),
  });
  service.always("POST /dilekce/full-flow", { status: 200, json: { job_id: "dilekce-bekleme" } });
  const scratch = mkdtempSync(join(tmpdir(), "vz-waiting-"));
  cleanups.push(async () => rmSync(scratch, { recursive: true, force: true }));
  const display = await startXvfb();
  const results = Object.fromEntries(SCREENS.map(([s]) => [s, []]));
  // Interleaved: each round takes every screen in turn.
  for (let i = 0; i < ROUNDS; i++) for (const [screen] of SCREENS) results[screen].push(await round(svc, service, display, scratch, screen));
  const median = (xs) => {
    const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
    return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
  };
  const rest = median(results.rest.map((r) => r.core));
  console.log(`waiting screens in the real window (Xvfb, ${execFileSync("nproc").toString().trim()} cores), median of ${ROUNDS} rounds; floor: the same window at rest on the chat screen`);
  for (const [screen, what] of SCREENS) {
    const core = median(results[screen].map((r) => r.core));
    const frames = median(results[screen].map((r) => r.frames));
    const mb = median(results[screen].map((r) => r.bytes));
    const painted = Number.isFinite(frames) ? `, ${frames.toFixed(1)} frames/s, ${mb.toFixed(2)} MB/s painted` : "";
    console.log(`  ${what.padEnd(58)} ${core.toFixed(1).padStart(5)} % of a core${painted}${screen === "rest" ? "" : `   floor ${rest.toFixed(1)} %`}`);
  }
}

main()
  .catch((e) => {
    console.error(e?.stack ?? e);
    process.exitCode = 1;
  })
  .finally(async () => {
    await cleanup();
    process.exit();
  });
