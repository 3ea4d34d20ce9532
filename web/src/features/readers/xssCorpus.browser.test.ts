// @vitest-environment node
// The hostile report fragments rendered in Debian's Chromium under the
// window's content security policy: nothing may leave 127.0.0.1, open a
// dialog or navigate. Requests to any other host are aborted before they are
// sent (and recorded). Skips when Chromium is not installed.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";

import { chromium } from "playwright-core";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const CHROMIUM = process.env.VZ_CHROMIUM || "/usr/bin/chromium";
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

describe.skipIf(!existsSync(CHROMIUM))("hostile reports in Chromium", () => {
  let dir = "";
  let server: Server;
  let origin = "";

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), "readers-xss-"));
    const webDir = resolve(__dirname, "../../..");
    await build({
      configFile: false,
      root: webDir,
      logLevel: "silent",
      plugins: [react()],
      define: { __VZ_VERSION__: '"0.0.0"' },
      build: {
        outDir: dir,
        emptyOutDir: true,
        assetsInlineLimit: 0,
        modulePreload: { polyfill: false },
        rollupOptions: { input: resolve(__dirname, "xssCorpusPage.tsx"), output: { entryFileNames: "page.js", assetFileNames: "[name][extname]" } },
      },
    });
    const css = existsSync(join(dir, "page.css")) ? '<link rel="stylesheet" href="/page.css">' : "";
    writeFileSync(join(dir, "index.html"), `<!doctype html><html lang="tr"><head><meta charset="utf-8">${css}</head><body><div id="root"></div><script type="module" src="/page.js"></script></body></html>`);
    server = createServer((req, res) => {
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
    origin = `http://127.0.0.1:${typeof addr === "object" && addr ? addr.port : 0}`;
  }, 60_000);

  afterAll(async () => {
    await new Promise((ok) => server?.close(ok));
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("sends nothing off the machine, opens no dialog and stays on the page", async () => {
    const browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: ["--no-sandbox", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"],
    });
    try {
      const page = await browser.newPage();
      const outside: string[] = [];
      const dialogs: string[] = [];
      const navigations: string[] = [];
      await page.route("**/*", (route) => {
        const url = route.request().url();
        if (url.startsWith(origin + "/")) return route.continue();
        outside.push(url);
        return route.abort();
      });
      page.on("dialog", (d) => {
        dialogs.push(d.message());
        void d.dismiss();
      });
      page.on("framenavigated", (f) => {
        if (f === page.mainFrame()) navigations.push(f.url());
      });
      await page.goto(origin + "/");
      await page.waitForSelector("body[data-rendered]", { timeout: 20_000 });
      // Gives a meta refresh, lazy image or handler the time to fire.
      await page.waitForTimeout(1500);
      await page.mouse.move(200, 200);
      const state = await page.evaluate(() => ({
        url: location.href,
        pwned: (window as { __pwned?: unknown }).__pwned ?? null,
        bodyHidden: getComputedStyle(document.body).display === "none",
        fixed: [...document.querySelectorAll("*")].filter((e) => getComputedStyle(e).position === "fixed").length,
        downloads: document.querySelectorAll("[download]").length,
        sections: document.querySelectorAll("section[data-case]").length,
      }));
      expect({ outside, dialogs, navigations, state }).toEqual({
        outside: [],
        dialogs: [],
        navigations: [origin + "/"],
        state: { url: origin + "/", pwned: null, bodyHidden: false, fixed: 0, downloads: 0, sections: expect.any(Number) },
      });
      expect(state.sections).toBeGreaterThan(20);
    } finally {
      await browser.close();
    }
  }, 60_000);
});
