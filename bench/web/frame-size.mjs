#!/usr/bin/env node
// What the page loads before its first screen, before and after a change:
// the entry script and every chunk it, the render step and the cloud module
// load without waiting for a user action, raw and brotli-compressed (as the
// host embeds them); then the lazily loaded chunks of the frame's dialogs.
// The budget for the frame's screens is printed beside the figure: at most
// 40 KB brotli added to the start-up scripts. Prints figures only.
//
//   node bench/web/frame-size.mjs [before-ref] [after-dist]
//     before-ref  a git revision whose page is built for comparison (default: main)
//     after-dist  a built page (default: a fresh product build of this tree)
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const BUDGET_KB = 40;
const scratch = mkdtempSync(join(tmpdir(), "vz-frame-size-"));

function build(webDir, outDir) {
  const r = spawnSync("npx", ["--no", "--", "vite", "build", "--outDir", outDir, "--manifest", "--logLevel", "error"], {
    cwd: webDir,
    env: { ...process.env, VZ_WEB_TARGET: "product" },
    stdio: "inherit",
  });
  if (r.status !== 0) process.exit(r.status ?? 1);
  return outDir;
}

// The page of another revision: its web folder and the two files the build
// reads from outside it, with this tree's installed packages.
function buildRevision(ref) {
  const tree = join(scratch, "before");
  execFileSync("mkdir", ["-p", tree]);
  const archive = execFileSync("git", ["-C", root, "archive", ref, "web", "VERSION", "src/app/config.h"]);
  execFileSync("tar", ["-x", "-C", tree], { input: archive });
  symlinkSync(join(root, "web/node_modules"), join(tree, "web/node_modules"));
  return build(join(tree, "web"), join(scratch, "before-dist"));
}

const brotli = (buf) => brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

function measure(dist) {
  const manifest = JSON.parse(readFileSync(join(dist, ".vite/manifest.json"), "utf8"));
  const byKey = (k) => manifest[k];
  const start = new Set();
  const visit = (key) => {
    const chunk = byKey(key);
    if (!chunk || start.has(chunk.file)) return;
    start.add(chunk.file);
    for (const i of chunk.imports ?? []) visit(i);
  };
  const entry = Object.keys(manifest).find((k) => manifest[k].isEntry);
  visit(entry);
  for (const k of ["src/render.tsx", "src/App.tsx", "src/cloud/firebase.ts"]) visit(k);
  const size = (file) => {
    const buf = readFileSync(join(dist, file));
    return { raw: buf.length, br: brotli(buf) };
  };
  const total = [...start].filter((f) => f.endsWith(".js")).map(size).reduce((a, b) => ({ raw: a.raw + b.raw, br: a.br + b.br }), { raw: 0, br: 0 });
  const lazy = Object.entries(manifest)
    .filter(([k, c]) => c.isDynamicEntry && /features\/(feedback|updates|sidebar|account)\//.test(k))
    .map(([k, c]) => ({ name: k, ...size(c.file) }));
  return { entry: size(manifest[entry].file), total, lazy };
}

const kb = (n) => (n / 1024).toFixed(1).padStart(8);
try {
  const beforeRef = process.argv[2] ?? "main";
  const before = measure(buildRevision(beforeRef));
  const afterDist = process.argv[3] ?? build(join(root, "web"), join(scratch, "after-dist"));
  if (!existsSync(join(afterDist, ".vite/manifest.json"))) throw new Error(`${afterDist} has no .vite/manifest.json (build with --manifest)`);
  const after = measure(afterDist);
  console.log(`${"".padEnd(40)} ${"raw KB".padStart(8)} ${"br KB".padStart(8)}`);
  console.log(`${`entry script, ${beforeRef}`.padEnd(40)} ${kb(before.entry.raw)} ${kb(before.entry.br)}`);
  console.log(`${"entry script, this tree".padEnd(40)} ${kb(after.entry.raw)} ${kb(after.entry.br)}`);
  console.log(`${`start-up scripts, ${beforeRef}`.padEnd(40)} ${kb(before.total.raw)} ${kb(before.total.br)}`);
  console.log(`${"start-up scripts, this tree".padEnd(40)} ${kb(after.total.raw)} ${kb(after.total.br)}`);
  const added = (after.total.br - before.total.br) / 1024;
  console.log(`${"added at start-up".padEnd(40)} ${kb(after.total.raw - before.total.raw)} ${kb(after.total.br - before.total.br)}   budget ${BUDGET_KB} KB brotli: ${added <= BUDGET_KB ? "within" : "OVER"}`);
  for (const l of after.lazy) console.log(`${`lazy: ${l.name}`.padEnd(40)} ${kb(l.raw)} ${kb(l.br)}`);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
