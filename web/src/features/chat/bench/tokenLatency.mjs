// Time from the fake service writing a token to its text being in the DOM,
// in Debian's Chromium with the page's own fetch (no host in between).
// Prints the median and p99 over 1,000 tokens. Run from web/:
//   node src/features/chat/bench/tokenLatency.mjs
import { createServer as createHttpServer } from "node:http";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";
import { createServer } from "vite";

const TOKENS = Number(process.env.TOKENS ?? 1000);
const GAP_MS = Number(process.env.GAP_MS ?? 10);
const here = fileURLToPath(new URL(".", import.meta.url));
const now = () => performance.timeOrigin + performance.now();

const sent = [];
const service = createHttpServer((req, res) => {
  res.setHeader("Access-Control-Allow-Origin", "*");
  res.setHeader("Access-Control-Allow-Headers", "content-type, authorization");
  res.setHeader("Access-Control-Expose-Headers", "X-Conversation-Id");
  if (req.method === "OPTIONS") return res.end();
  req.resume();
  res.writeHead(200, { "Content-Type": "text/event-stream", "X-Conversation-Id": "bench" });
  res.flushHeaders();
  let i = 0;
  const timer = setInterval(() => {
    if (i === TOKENS) {
      clearInterval(timer);
      res.end('data: {"type":"done"}\n\n');
      return;
    }
    sent[i] = now();
    res.write(`data: ${JSON.stringify({ type: "token", text: ` w${i}` })}\n\n`);
    i++;
  }, GAP_MS);
});
await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));
const api = `http://127.0.0.1:${service.address().port}`;

const vite = await createServer({
  configFile: fileURLToPath(new URL("../../../../vite.config.ts", import.meta.url)),
  root: fileURLToPath(new URL("../../../../", import.meta.url)),
  logLevel: "error",
  server: { host: "127.0.0.1", port: 0 },
  plugins: [
    {
      name: "bench-client",
      enforce: "pre",
      resolveId(source, importer) {
        if (importer && source.endsWith("/api/client")) return `${here}benchClient.ts`;
        return null;
      },
    },
  ],
});
await vite.listen();
const pageUrl = `http://127.0.0.1:${vite.config.server.port || vite.httpServer.address().port}/src/features/chat/bench/harness.html?api=${encodeURIComponent(api)}`;

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  const page = await browser.newPage();
  // The first load may make Vite optimise dependencies and reload the page;
  // the second load is the one measured.
  await page.goto(pageUrl, { waitUntil: "networkidle" });
  await page.reload({ waitUntil: "networkidle" });
  await page.getByRole("textbox").fill("bench");
  await page.getByRole("textbox").press("Enter");
  await page.getByText("w" + (TOKENS - 1), { exact: false }).last().waitFor({ timeout: TOKENS * GAP_MS * 5 + 30000 });
  const { arrivals, received } = await page.evaluate(() => ({ arrivals: window.benchArrivals, received: window.benchReceived }));
  const report = (what, times) => {
    const latency = sent.map((t, i) => times[i] - t).filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
    const at = (q) => latency[Math.min(latency.length - 1, Math.floor(q * latency.length))];
    console.log(`${what} over ${latency.length} tokens, ${GAP_MS} ms apart: median ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms, max ${latency.at(-1).toFixed(2)} ms`);
  };
  report("token to store", received);
  report("token to DOM", arrivals);
} finally {
  await browser.close();
  await vite.close();
  service.close();
}
