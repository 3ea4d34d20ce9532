#!/usr/bin/env node
// What a real-window chat run needs besides the window: the account
// services' emulators with one member, and the page's test build pointed at
// them and at the backend named by VELORIN_ZELT_API_URL (a fake on
// 127.0.0.1 that the caller runs). Nothing leaves 127.0.0.1.
//
// As a program (the window test starts it):
//   VELORIN_ZELT_API_URL=http://127.0.0.1:P node tests/window/chat_services.mjs
// (VZ_CHAT_STAFF=1 builds the page with the member as a staff account, so
// the local engines are offered to it)
// prints one line
//   VZ_CHAT_SERVICES {"dist": ..., "connect": [...], "email": ..., "password": ...}
// or "VZ_CHAT_SERVICES skip <reason>" when the emulators are not installed,
// then runs until SIGTERM, SIGINT or SIGHUP, or until its parent is gone,
// and removes everything it started. As a module: prepareChatServices().
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

import { createAuthAccount, firestoreAvailable, putDocument, startEmulators } from "../emulators/emulators.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

export const LOGIN = { email: "deniz@example.com", password: "Gizli-sifre-42" };

// Window tests run side by side, each building its own page into its own
// folder: vite's one-build-per-project lock would refuse the second.
function buildTestPage(outDir, env) {
  const r = spawnSync("npx", ["--no", "--", "vite", "build", "--outDir", outDir, "--emptyOutDir", "--bypass-lock", "--logLevel", "error"], {
    cwd: join(root, "web"),
    env: { ...process.env, ...env, VZ_WEB_TARGET: "test" },
    encoding: "utf8",
    timeout: 300_000,
  });
  if (r.status !== 0) throw new Error(`test page build failed: ${r.error?.message ?? ""} ${r.stderr || r.stdout}`);
}

// Answers {dist, connect, login, stop()} or {skip: reason}. `apiUrl` and
// `websiteUrl` are the loopback origins the page's build and the window's
// host both use; `staff` makes the member a staff account of the build.
export async function prepareChatServices({ apiUrl, websiteUrl = apiUrl, staff = false }) {
  if (!firestoreAvailable()) return { skip: "the Firestore emulator (google-cloud-cli-firestore-emulator) is not installed" };
  const scratch = mkdtempSync(join(tmpdir(), "vz-chat-window-"));
  let emu = null;
  const stop = async () => {
    await emu?.stop();
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    const projectId = "demo-velorin-zelt";
    emu = await startEmulators({ projectId });
    const uid = await createAuthAccount(emu.authUrl, LOGIN.email, LOGIN.password);
    await putDocument(emu.firestoreUrl, projectId, `users/${uid}`, { email: LOGIN.email, displayName: "Deniz Aksoy", source: "invite" });
    const dist = join(scratch, "dist");
    buildTestPage(dist, {
      VELORIN_ZELT_API_URL: apiUrl,
      VELORIN_ZELT_WEBSITE_URL: websiteUrl,
      VZ_AUTH_EMULATOR: emu.authUrl,
      VZ_FIRESTORE_EMULATOR: emu.firestoreUrl,
      VZ_STAFF_EMAILS: staff ? LOGIN.email : "",
    });
    return { dist, connect: [emu.authUrl, emu.firestoreUrl], login: LOGIN, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

async function main() {
  const apiUrl = process.env.VELORIN_ZELT_API_URL;
  if (!apiUrl) {
    process.stderr.write("chat_services: VELORIN_ZELT_API_URL is not set\n");
    return 2;
  }
  const services = await prepareChatServices({
    apiUrl,
    websiteUrl: process.env.VELORIN_ZELT_WEBSITE_URL || apiUrl,
    staff: process.env.VZ_CHAT_STAFF === "1",
  });
  if (services.skip) {
    process.stdout.write(`VZ_CHAT_SERVICES skip ${services.skip}\n`);
    return 0;
  }
  let ended;
  const end = new Promise((r) => (ended = r));
  for (const sig of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(sig, () => ended());
  // A test that dies without stopping us leaves us to the system: stop too.
  const parent = process.ppid;
  const watch = setInterval(() => {
    if (process.ppid !== parent) ended();
  }, 500);
  process.stdout.write(`VZ_CHAT_SERVICES ${JSON.stringify({ dist: services.dist, connect: services.connect, ...services.login })}\n`);
  await end;
  clearInterval(watch);
  await services.stop();
  return 0;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().then(
    (code) => process.exit(code),
    (e) => {
      process.stderr.write(`chat_services: ${e?.stack ?? e}\n`);
      process.exit(1);
    },
  );
}
