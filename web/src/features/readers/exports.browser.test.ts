// @vitest-environment node
// Analysis exports in Chromium against a fake service on 127.0.0.1: the PDF
// arrives as a download under the analysis name with the service's bytes; a
// failing service shows the blocking alert.
import { readFileSync } from "node:fs";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { hasChromium, launchChromium, servePage, type ServedPage } from "./browserHarness";

describe.skipIf(!hasChromium)("analysis exports in Chromium", () => {
  let served: ServedPage;
  const bodies: unknown[] = [];

  beforeAll(async () => {
    served = await servePage("exportPage.tsx", (req, res) => {
      if (req.method !== "POST" || !/^\/(pdf|udf)\/analysis$/.test(req.url ?? "")) return false;
      let raw = "";
      req.on("data", (c) => (raw += c));
      req.on("end", () => {
        bodies.push(JSON.parse(raw));
        if (req.url === "/pdf/analysis") res.writeHead(200, { "Content-Type": "application/pdf" }).end("%PDF-1.4 fake");
        else res.writeHead(500, { "Content-Type": "text/plain" }).end("iç hata");
      });
      return true;
    });
  }, 60_000);

  afterAll(() => served?.close());

  it("downloads the PDF and alerts on a failed UDF", async () => {
    const browser = await launchChromium();
    try {
      const context = await browser.newContext({ acceptDownloads: true });
      const page = await context.newPage();
      const dialogs: string[] = [];
      page.on("dialog", (d) => {
        dialogs.push(d.message());
        void d.dismiss();
      });
      await page.goto(served.origin + "/");
      await page.click('button[title="İndir"]');
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("text=PDF")]);
      expect(download.suggestedFilename()).toBe("inceleme_3._Ceza_Dairesi_2019-5.pdf");
      expect(readFileSync(await download.path()).toString()).toBe("%PDF-1.4 fake");
      expect(bodies[0]).toEqual({ daire: "3. Ceza Dairesi", esas_no: "2019/5", ozet: "Özet" });

      await page.click('button[title="İndir"]');
      await page.click("text=UDF");
      await expect.poll(() => dialogs, { timeout: 5000 }).toEqual(["UDF dosyası oluşturulurken bir hata oluştu."]);
    } finally {
      await browser.close();
    }
  }, 60_000);
});
