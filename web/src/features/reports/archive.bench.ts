// @vitest-environment node
// Opening the archive with 500 saved reports, and a saved report with 200
// sources, in Debian's Chromium: the page thread's rendering time until the
// rows (or the report's sources and citations) are painted, beside the wall
// time from mounting (which includes the in-memory cloud's delivery) and the
// longest task meanwhile. Run with `npm run bench:archive`; it prints figures beside
// the goal and never fails on them.
import { bench, describe } from "vitest";

import { hasChromium, launchChromium, servePage } from "../readers/browserHarness";

const GOAL_MS = 100;

async function measure(): Promise<string[]> {
  if (!hasChromium) return ["archive: Chromium is not installed here"];
  const served = await servePage("../reports/archivePage.tsx");
  const browser = await launchChromium();
  const out: string[] = [];
  try {
    for (const [hash, key, what] of [["", "list", "archive of 500 records, first screen"], ["#report", "report", "report of 200 sources"]] as const) {
      const times: number[] = [];
      const renders: number[] = [];
      let longest = 0;
      for (let round = 0; round < 3; round++) {
        const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
        await page.goto(`${served.origin}/${hash}`);
        await page.waitForFunction((k) => typeof (window as unknown as { __marks: Record<string, number> }).__marks[k] === "number", key, { timeout: 60_000 });
        const m = await page.evaluate(() => (window as unknown as { __marks: Record<string, number> }).__marks);
        times.push(m[key]);
        renders.push(m.render);
        longest = Math.max(longest, m.longest);
        await page.close();
      }
      const median = (v: number[]) => v.sort((a, b) => a - b)[1];
      out.push(`${what}: rendering ${median(renders).toFixed(1)} ms on the page thread (goal under ${GOAL_MS} ms); ${median(times).toFixed(1)} ms from mount to painted; longest task ${longest.toFixed(1)} ms`);
    }
  } finally {
    await browser.close();
    await served.close();
  }
  return out;
}

describe("archive time to interactive", () => {
  bench(
    "500 records and a 200-source report in Chromium",
    async () => {
      for (const line of await measure()) console.log(line);
    },
    { iterations: 1, warmupIterations: 0, time: 0 },
  );
});
