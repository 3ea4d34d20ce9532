// What the window benches share: child processes ended on exit (or on a
// signal), a wait for a line a child prints, and an Xvfb display.
import { spawn } from "node:child_process";

export const cleanups = [];
export async function cleanup() {
  while (cleanups.length) await cleanups.pop()().catch((e) => console.error(`# cleanup: ${e?.message ?? e}`));
}
for (const sig of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(sig, () => cleanup().then(() => process.exit(1)));

export function startProcess(cmd, args, env, stdio = ["ignore", "pipe", "pipe"]) {
  const child = spawn(cmd, args, { stdio, env: { ...process.env, ...env } });
  let err = "";
  child.stderr?.on("data", (d) => (err = (err + d).slice(-20_000)));
  child.errText = () => err;
  child.exited = new Promise((r) => child.once("exit", r));
  cleanups.push(async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill("SIGTERM");
    if (!(await Promise.race([child.exited.then(() => true), new Promise((r) => setTimeout(() => r(false), 10_000))]))) {
      child.kill("SIGKILL");
      await child.exited;
    }
  });
  return child;
}

// Resolves with the first stdout line matching `re`, or fails on exit or time-out.
export function waitLine(child, re, ms, what) {
  return new Promise((res, rej) => {
    let out = "";
    const timer = setTimeout(() => rej(new Error(`${what}: nothing within ${ms} ms\n${child.errText()}`)), ms);
    child.stdout.on("data", (d) => {
      out += d;
      // Whole lines only: a long report arrives in several pieces.
      for (const line of out.split("\n").slice(0, -1)) {
        const m = re.exec(line);
        if (m) {
          clearTimeout(timer);
          return res(m);
        }
      }
      out = out.slice(out.lastIndexOf("\n") + 1);
    });
    child.exited.then(() => rej(new Error(`${what}: ended early\n${child.errText()}`)));
  });
}

export async function startXvfb() {
  const x = startProcess("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {}, ["ignore", "ignore", "ignore", "pipe"]);
  const display = await new Promise((res, rej) => {
    let n = "";
    x.stdio[3].on("data", (d) => {
      n += d;
      if (n.includes("\n")) res(":" + n.trim());
    });
    x.exited.then(() => rej(new Error("Xvfb ended early")));
    x.once("error", rej);
  });
  return display;
}

// The real window's environment on `display`: the page's test build from
// `svc` (its files and connect sources), the backend at `api`, `script`
// injected, its data under `scratch`, and no update server reachable.
export function windowEnv({ display, scratch, api, svc, script }) {
  return {
    DISPLAY: display,
    WAYLAND_DISPLAY: "",
    VELORIN_ZELT_DATA_DIR: `${scratch}/window-data`,
    VELORIN_ZELT_UPDATE_ENDPOINTS: "https://127.0.0.1:9/zelt/latest.json",
    VELORIN_ZELT_API_URL: api,
    VELORIN_ZELT_WEBSITE_URL: api,
    VELORIN_ZELT_TEST_SCRIPT: script,
    VZ_TEST_ASSET_DIR: svc.dist,
    VZ_TEST_CONNECT_SOURCES: svc.connect.join(" "),
  };
}
