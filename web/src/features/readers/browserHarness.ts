// Test support for the readers' browser checks: builds one page entry into
// a temporary folder, serves it on 127.0.0.1 under the window's content
// security policy (plus any fake service routes), and starts Debian's
// Chromium with every other host unreachable.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";

import react from "@vitejs/plugin-react";
import { chromium, type Browser } from "playwright-core";
import { build } from "vite";

import { buildTarget, readHostConfig } from "../../../scripts/build-target.ts";

export const CHROMIUM = process.env.VZ_CHROMIUM || "/usr/bin/chromium";
export const hasChromium = existsSync(CHROMIUM);

const POLICY = [
  "default-src 'self'",
  "connect-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob: https:",
  "font-src 'self' data:",
  "base-uri 'self'",
  "form-action 'none'",
  "frame-src 'none'",
  "object-src 'none'",
].join("; ");

const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

export type Route = (req: IncomingMessage, res: ServerResponse) => boolean;

export interface ServedPage {
  origin: string;
  close: () => Promise<void>;
}

async function buildPage(entry: string, dir: string): Promise<void> {
  await build({
    configFile: false,
    root: resolve(__dirname, "../../.."),
    logLevel: "silent",
    plugins: [react()],
    define: {
      __VZ_VERSION__: '"0.0.0"',
      // The page's settings as a product build has them.
      __VZ_TARGET__: JSON.stringify(buildTarget({}, readHostConfig(new URL("../../../../src/app/config.h", import.meta.url)))),
      __VZ_TEST_BUILD__: "false",
    },
    build: {
      outDir: dir,
      emptyOutDir: true,
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      rollupOptions: { input: resolve(__dirname, entry), output: { entryFileNames: "page.js", assetFileNames: "[name][extname]" } },
    },
  });
}

export async function servePage(entry: string, route: Route = () => false): Promise<ServedPage> {
  const dir = mkdtempSync(join(tmpdir(), "readers-page-"));
  // A product build: the test runner's NODE_ENV ("test") would select
  // React's development build, several times slower than what users run.
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await buildPage(entry, dir);
  } finally {
    if (nodeEnv === undefined) delete process.env.NODE_ENV;
    else process.env.NODE_ENV = nodeEnv;
  }
  const css = existsSync(join(dir, "page.css")) ? '<link rel="stylesheet" href="/page.css">' : "";
  writeFileSync(
    join(dir, "index.html"),
    `<!doctype html><html lang="tr"><head><meta charset="utf-8">${css}</head><body><div id="root"></div><script type="module" src="/page.js"></script></body></html>`,
  );
  const server: Server = createServer((req, res) => {
    if (route(req, res)) return;
    const path = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    const file = join(dir, path === "/" ? "index.html" : path);
    if (!file.startsWith(dir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream", "Content-Security-Policy": POLICY });
    res.end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const addr = server.address();
  return {
    origin: `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}`,
    close: async () => {
      await new Promise((ok) => server.close(ok));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export function launchChromium(): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"] });
}
