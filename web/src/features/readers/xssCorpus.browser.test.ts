// @vitest-environment node
// The hostile report fragments rendered in Debian's Chromium under the
// window's content security policy: nothing may leave 127.0.0.1, open a
// dialog or navigate. Requests to any other host are aborted before they are
// sent (and recorded). Skips when Chromium is not installed.
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { hasChromium, launchChromium, servePage, type ServedPage } from "./browserHarness";

describe.skipIf(!hasChromium)("hostile reports in Chromium", () => {
  let page0: ServedPage;
  let origin = "";

  beforeAll(async () => {
    page0 = await servePage("xssCorpusPage.tsx");
    origin = page0.origin;
  }, 60_000);

  afterAll(() => page0?.close());

  it("sends nothing off the machine, opens no dialog and stays on the page", async () => {
    const browser = await launchChromium();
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
