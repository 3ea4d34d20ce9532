#!/usr/bin/env node
// Sizes of the web interface's scripts: the main script (what the entry
// page loads), and every lazily loaded module, raw and brotli-compressed
// (as the host embeds them), with the main script's budget beside it. Module
// scripts (.mjs, the PDF worker) count among the scripts.
// Prints figures only; never fails on them.
//
//   node bench/web/bundle-size.mjs [dist-dir]   (default: a fresh product build)
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const MAIN_BUDGET_KB = 350;
// Each research screen's own chunk (and the progress view they share).
const SCREEN_BUDGET_KB = 120;
const isScreenChunk = (f) => /^(search-[a-z]+|ProcessingView)-[\w-]+\.js$/.test(f);
// The local-engine chat's staff-only part (runners, parsers, engine texts:
// web/src/features/localEngines/staff/turn.ts and what only it imports),
// which accounts that are not staff never download.
const isStaffChunk = (f) => /^turn-[\w-]+\.js$/.test(f);

const isScript = (f) => f.endsWith(".js") || f.endsWith(".mjs");

let dist = process.argv[2];
let scratch = null;
if (!dist) {
  scratch = mkdtempSync(join(tmpdir(), "vz-bundle-"));
  dist = join(scratch, "dist");
  const r = spawnSync("npx", ["--no", "--", "vite", "build", "--outDir", dist, "--logLevel", "error"], {
    cwd: join(root, "web"),
    env: { ...process.env, VZ_WEB_TARGET: "product" },
    stdio: "inherit",
  });
  if (r.status !== 0) process.exit(r.status ?? 1);
}

const kb = (n) => (n / 1024).toFixed(1).padStart(8);
const brotli = (buf) => brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

const html = readFileSync(join(dist, "index.html"), "utf8");
const mainName = /src="\/assets\/([^"]+\.js)"/.exec(html)?.[1];
const assets = join(dist, "assets");
const rows = readdirSync(assets)
  .filter((f) => isScript(f) || f.endsWith(".css"))
  .map((f) => {
    const buf = readFileSync(join(assets, f));
    return { f, raw: buf.length, br: brotli(buf) };
  })
  .sort((a, b) => (a.f === mainName ? -1 : b.f === mainName ? 1 : b.br - a.br));

console.log(`${"file".padEnd(48)} ${"raw KB".padStart(8)} ${"br KB".padStart(8)}`);
for (const r of rows) {
  const tag =
    r.f === mainName
      ? `   main script, budget ${MAIN_BUDGET_KB} KB brotli: ${r.br / 1024 <= MAIN_BUDGET_KB ? "within" : "OVER"}`
      : isScreenChunk(r.f)
        ? `   screen chunk, budget ${SCREEN_BUDGET_KB} KB brotli: ${r.br / 1024 <= SCREEN_BUDGET_KB ? "within" : "OVER"}`
        : isStaffChunk(r.f)
          ? "   staff-only chunk (local engines), loaded when a local turn runs"
          : "";
  console.log(`${r.f.padEnd(48)} ${kb(r.raw)} ${kb(r.br)}${tag}`);
}
const js = rows.filter((r) => isScript(r.f));
const total = js.reduce((s, r) => ({ raw: s.raw + r.raw, br: s.br + r.br }), { raw: 0, br: 0 });
console.log(`${"all scripts".padEnd(48)} ${kb(total.raw)} ${kb(total.br)}`);
const fonts = readdirSync(assets).filter((f) => /\.woff2?$/.test(f));
const fontBytes = fonts.reduce((s, f) => s + readFileSync(join(assets, f)).length, 0);
console.log(`${`fonts (${fonts.length} files)`.padEnd(48)} ${kb(fontBytes)}`);
if (scratch) rmSync(scratch, { recursive: true, force: true });
