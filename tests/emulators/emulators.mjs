// Starts and stops the account services' emulators on free loopback ports:
// the Firestore emulator of Debian's google-cloud-cli-firestore-emulator
// (started directly; Java 17) and the Auth emulator of firebase-tools 13
// (installed beside this file by scripts/setup). Each runs in a process group
// of its own, so stopping it ends every process it started.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const FIRESTORE_SCRIPT =
  process.env.VZ_FIRESTORE_EMULATOR_BIN || "/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud_firestore_emulator";
export const FIREBASE_CLI = join(here, "node_modules/.bin/firebase");

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitHttp(url, child, what, ms = 90_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error(`${what} ended early: ${child.output()}`);
    try {
      const res = await fetch(url);
      await res.arrayBuffer();
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 200));
    }
  }
  throw new Error(`${what} did not answer within ${ms} ms: ${child.output()}`);
}

function startGroup(cmd, args, env, cwd) {
  const child = spawn(cmd, args, { detached: true, stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, ...env }, cwd });
  let out = "";
  const keep = (d) => {
    out += d;
    if (out.length > 20_000) out = out.slice(-10_000);
  };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  child.output = () => out.trim().split("\n").slice(-15).join("\n");
  child.exited = new Promise((r) => child.once("exit", r));
  return child;
}

async function stopGroup(child) {
  if (!child || child.pid === undefined) return;
  const signal = (sig) => {
    try {
      process.kill(-child.pid, sig);
    } catch {
      // The group is gone already.
    }
  };
  signal("SIGTERM");
  const done = await Promise.race([child.exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 5000))]);
  // The group may outlive its leader (java under the launcher script).
  signal("SIGKILL");
  if (!done) await child.exited;
}

export function firestoreAvailable() {
  return existsSync(FIRESTORE_SCRIPT);
}

// A port found free can be taken before the emulator binds it (the kernel
// hands the same range to other tests' outgoing connections): such a start
// is tried again on new ports.
const PORT_TAKEN = /port taken|is not open on|address already in use|EADDRINUSE|BindException/i;

// Starts both emulators; answers {authUrl, firestoreUrl, projectId, stop()}.
export async function startEmulators(options = {}) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startEmulatorsOnce(options);
    } catch (e) {
      if (attempt >= 3 || !PORT_TAKEN.test(String(e?.message ?? e))) throw e;
      console.error(`emulators: a port was taken, starting again (attempt ${attempt + 1})`);
    }
  }
}

async function startEmulatorsOnce({ projectId = "demo-velorin-zelt" } = {}) {
  const work = mkdtempSync(join(tmpdir(), "vz-emulators-"));
  const started = [];
  const stop = async () => {
    for (const c of started.reverse()) await stopGroup(c);
    rmSync(work, { recursive: true, force: true });
  };
  try {
    const firestorePort = await freePort();
    const fs = startGroup(FIRESTORE_SCRIPT, ["start", "--host=127.0.0.1", `--port=${firestorePort}`], {}, work);
    started.push(fs);

    const [authPort, hubPort, loggingPort] = [await freePort(), await freePort(), await freePort()];
    writeFileSync(
      join(work, "firebase.json"),
      JSON.stringify({
        emulators: {
          auth: { host: "127.0.0.1", port: authPort },
          hub: { host: "127.0.0.1", port: hubPort },
          logging: { host: "127.0.0.1", port: loggingPort },
          ui: { enabled: false },
        },
      }),
    );
    const auth = startGroup(
      FIREBASE_CLI,
      ["emulators:start", "--only", "auth", "--project", projectId],
      { HOME: work, XDG_CONFIG_HOME: join(work, "config"), NO_UPDATE_NOTIFIER: "1", CI: "true" },
      work,
    );
    started.push(auth);

    const firestoreUrl = `http://127.0.0.1:${firestorePort}`;
    const authUrl = `http://127.0.0.1:${authPort}`;
    await waitHttp(firestoreUrl + "/", fs, "Firestore emulator");
    await waitHttp(authUrl + "/", auth, "Auth emulator");
    return { authUrl, firestoreUrl, projectId, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

// Creates an account in the Auth emulator; answers its uid.
export async function createAuthAccount(authUrl, email, password) {
  const res = await fetch(`${authUrl}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=demo-api-key`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email, password, returnSecureToken: true }),
  });
  const body = await res.json();
  if (!res.ok || !body.localId) throw new Error(`sign-up failed: ${JSON.stringify(body)}`);
  return body.localId;
}

// Writes a document through the emulator's REST interface with the owner's
// rights ("Bearer owner"), past any security rules.
export async function putDocument(firestoreUrl, projectId, path, fields) {
  const url = `${firestoreUrl}/v1/projects/${projectId}/databases/(default)/documents/${path}`;
  const res = await fetch(url, {
    method: "PATCH",
    headers: { "content-type": "application/json", authorization: "Bearer owner" },
    body: JSON.stringify({ fields: toFields(fields) }),
  });
  if (!res.ok) throw new Error(`writing ${path} failed: ${res.status} ${await res.text()}`);
}

function toValue(v) {
  if (v === null) return { nullValue: null };
  if (typeof v === "boolean") return { booleanValue: v };
  if (typeof v === "number") return Number.isInteger(v) ? { integerValue: String(v) } : { doubleValue: v };
  if (typeof v === "string") return { stringValue: v };
  if (v instanceof Date) return { timestampValue: v.toISOString() };
  if (Array.isArray(v)) return { arrayValue: { values: v.map(toValue) } };
  return { mapValue: { fields: toFields(v) } };
}

function toFields(obj) {
  return Object.fromEntries(Object.entries(obj).map(([k, v]) => [k, toValue(v)]));
}

// Writes only the named fields of a document, as the service's own
// updates do; the others stay.
export async function patchDocument(firestoreUrl, projectId, path, fields) {
  const mask = Object.keys(fields).map((k) => `updateMask.fieldPaths=${encodeURIComponent(k)}`).join("&");
  const url = `${firestoreUrl}/v1/projects/${projectId}/databases/(default)/documents/${path}?${mask}`;
  const res = await fetch(url, {
    method: "PATCH",
    headers: { "content-type": "application/json", authorization: "Bearer owner" },
    body: JSON.stringify({ fields: toFields(fields) }),
  });
  if (!res.ok) throw new Error(`updating ${path} failed: ${res.status} ${await res.text()}`);
}

// Debian's Firestore emulator now and then never reports a write to a
// listener open on the document (seen with job and case-file records a
// check moves on while the page follows them): the document is touched
// again a few times afterwards (its field "nudged" only, and only while it
// exists), so such a listener still gets the document as it now is. Answers
// a function that stops the touches.
export function nudgeLater(firestoreUrl, projectId, path, delays = [8_000, 20_000, 40_000]) {
  let n = 0;
  const url = `${firestoreUrl}/v1/projects/${projectId}/databases/(default)/documents/${path}?updateMask.fieldPaths=nudged&currentDocument.exists=true`;
  const touch = () =>
    fetch(url, {
      method: "PATCH",
      headers: { "content-type": "application/json", authorization: "Bearer owner" },
      body: JSON.stringify({ fields: toFields({ nudged: ++n }) }),
    }).catch(() => {});
  const timers = delays.map((ms) => setTimeout(touch, ms));
  for (const t of timers) t.unref?.();
  return () => timers.forEach(clearTimeout);
}

// The documents of a collection as the REST interface answers them.
export async function listDocuments(firestoreUrl, projectId, collection) {
  const url = `${firestoreUrl}/v1/projects/${projectId}/databases/(default)/documents/${collection}`;
  const res = await fetch(url, { headers: { authorization: "Bearer owner" } });
  if (!res.ok) throw new Error(`listing ${collection} failed: ${res.status}`);
  return (await res.json()).documents ?? [];
}
