#!/usr/bin/env node
// Runs the cloud contract suite on the Firebase SDK against the real
// emulators. Without the Firestore emulator the tier is skipped with a line
// saying so. Ends with "N passed, N failed".
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { FIREBASE_CLI, firestoreAvailable, startEmulators } from "./emulators.mjs";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "../../web");

if (!firestoreAvailable()) {
  console.log("skipped: the Firestore emulator (google-cloud-cli-firestore-emulator) is not installed");
  console.log("0 passed, 0 failed");
  process.exit(0);
}
if (!existsSync(FIREBASE_CLI)) {
  console.log("skipped: firebase-tools is not installed in tests/emulators (run scripts/setup)");
  console.log("0 passed, 0 failed");
  process.exit(0);
}

let emu;
let passed = 0;
let failed = 0;
try {
  emu = await startEmulators({ projectId: "demo-velorin-contract" });
  const out = mkdtempSync(join(tmpdir(), "vz-contract-"));
  const report = join(out, "report.json");
  const r = spawnSync("npx", ["--no", "--", "vitest", "run", "src/cloud/firebase.emulator.test.ts", "--reporter=default", "--reporter=json", `--outputFile=${report}`], {
    cwd: web,
    stdio: "inherit",
    env: { ...process.env, VZ_AUTH_EMULATOR: emu.authUrl, VZ_FIRESTORE_EMULATOR: emu.firestoreUrl },
    timeout: 300_000,
  });
  if (existsSync(report)) {
    const j = JSON.parse(readFileSync(report, "utf8"));
    passed = j.numPassedTests;
    failed = j.numFailedTests + (j.numFailedTestSuites || 0);
  }
  if (r.status !== 0 && failed === 0) failed = 1;
  rmSync(out, { recursive: true, force: true });
} catch (e) {
  console.log(`not ok - emulators: ${e?.stack ?? e}`);
  failed += 1;
} finally {
  await emu?.stop();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
