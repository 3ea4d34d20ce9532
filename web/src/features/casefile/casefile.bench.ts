// @vitest-environment node
// The case file with 40 topics and 20 documents in Debian's Chromium: long
// tasks (the page's own "longtask" performance entries, over 50 ms) while
// it opens and while the user switches tabs and views. Run with
// `npm run bench:casefile`; it prints figures beside the goal and never
// fails on them.
import { bench, describe } from "vitest";

import { hasChromium, launchChromium, servePage } from "../readers/browserHarness";

const GOAL = "no long task over 50 ms";

async function measure(): Promise<string> {
  if (!hasChromium) return "case file panes: Chromium is not installed here";
  const served = await servePage("../casefile/casefilePage.tsx");
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.goto(served.origin);
    await page.locator("[data-idle]").waitFor({ timeout: 30_000 });
    await page.evaluate(() => {
      const w = window as unknown as { __long: number[] };
      w.__long = [];
      new PerformanceObserver((list) => list.getEntries().forEach((e) => w.__long.push(e.duration))).observe({ type: "longtask" });
    });
    const take = () => page.evaluate(() => (window as unknown as { __long: number[] }).__long.splice(0));
    const t0 = Date.now();
    await page.evaluate(() => (window as unknown as { __openCase: () => void }).__openCase());
    await page.locator("[data-petition-html]").waitFor({ timeout: 30_000 });
    const openMs = Date.now() - t0;
    await page.waitForTimeout(500);
    const opening = await take();
    const clicks: Array<() => Promise<void>> = [
      () => page.getByRole("tab", { name: /Belgeler/ }).click(),
      () => page.getByRole("button", { name: /belge-7\.pdf/ }).click(),
      () => page.getByRole("tab", { name: /Mevzuat/ }).click(),
      () => page.getByRole("button", { name: /TBK m\.305/ }).click(),
      () => page.getByRole("tab", { name: /Dosya/ }).click(),
      ...[3, 12, 25, 39].map((i) => () => page.locator(`[data-topic="${i}"] button`).first().click()),
      () => page.getByRole("button", { name: "Talebiniz" }).click(),
    ];
    const switching: number[] = [];
    const per: string[] = [];
    for (const c of clicks) {
      await c();
      await page.waitForTimeout(250);
      const l = await take();
      switching.push(...l);
      per.push(l.length ? Math.max(...l).toFixed(0) : "0");
    }
    if (process.env.VZ_BENCH_DETAIL) console.log(`longest per switch (ms): ${per.join(" ")}`);
    const line = (what: string, l: number[]) => `${what}: ${l.length} long tasks${l.length ? `, longest ${Math.max(...l).toFixed(0)} ms` : ""}`;
    return `case file, 40 topics, 20 documents: opened in ${openMs} ms; ${line("opening", opening)}; ${line(`${clicks.length} pane switches`, switching)} (goal: ${GOAL})`;
  } finally {
    await browser.close();
    await served.close();
  }
}

describe("case file panes", () => {
  bench(
    "40 topics and 20 documents in Chromium",
    async () => {
      console.log(await measure());
    },
    { iterations: 1, warmupIterations: 0, time: 0 },
  );
});
