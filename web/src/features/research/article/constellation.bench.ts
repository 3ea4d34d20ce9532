// @vitest-environment node
// The constellation's frame time with 300 works in Debian's Chromium
// (median and p99 of the drawing callbacks over about 4 s, after the stars
// settled). Run with `npm run bench:constellation`; it prints figures beside
// the floor and never fails on them.
import { bench, describe } from "vitest";

import { hasChromium, launchChromium, servePage } from "../../readers/browserHarness";

const FLOOR_MS = 8;

async function measure(): Promise<string> {
  if (!hasChromium) return "constellation frame time: Chromium is not installed here";
  const served = await servePage("../research/article/constellationPage.tsx");
  const browser = await launchChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    await page.goto(served.origin);
    await page.waitForTimeout(3000);
    await page.evaluate(() => ((window as unknown as { __frameTimes: number[] }).__frameTimes.length = 0));
    await page.waitForTimeout(4000);
    const times = (await page.evaluate(() => (window as unknown as { __frameTimes: number[] }).__frameTimes.slice())).sort((a, b) => a - b);
    const at = (q: number) => times[Math.min(times.length - 1, Math.floor(q * times.length))] ?? NaN;
    return `constellation, 300 works: ${times.length} frames, median ${at(0.5).toFixed(2)} ms, p99 ${at(0.99).toFixed(2)} ms (floor ${FLOOR_MS} ms per frame)`;
  } finally {
    await browser.close();
    await served.close();
  }
}

describe("constellation frame time", () => {
  bench(
    "300 works in Chromium",
    async () => {
      console.log(await measure());
    },
    { iterations: 1, warmupIterations: 0, time: 0 },
  );
});
