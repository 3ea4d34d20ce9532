import { describe, expect, it } from "vitest";

import { isHeadingLike, petitionMarkdownToHtml } from "./markdown";

describe("petitionMarkdownToHtml", () => {
  it.each([
    ["", ""],
    ["5 < 6 **önemli**", "<p>5 &lt; 6 <strong>önemli</strong></p>"],
    ["a __b__ *c* 2*3*4", "<p>a <strong>b</strong> <em>c</em> 2*3*4</p>"],
    ["satır\r\nikinci", "<p>satır<br>ikinci</p>"],
    ["ANKARA 3. İŞ MAHKEMESİ'NE\n\nGönderilmek üzere\n\nDAVACI bilgileri", "<h1 style=\"text-align: center\">ANKARA 3. İŞ MAHKEMESİ'NE<br>Gönderilmek üzere</h1>\n<p>DAVACI bilgileri</p>"],
    ["AÇIKLAMALAR\nOlay şöyledir.", "<h2>AÇIKLAMALAR</h2>\n<p>Olay şöyledir.</p>"],
    ["AÇIKLAMALAR:\nOlay.", "<p>AÇIKLAMALAR:<br>Olay.</p>"],
    ["TÜRK MİLLETİ ADINA", "<p>TÜRK MİLLETİ ADINA</p>"],
    ["## Deliller", "<h2>Deliller</h2>"],
    ["---", "<hr>"],
    ["Giriş\n| A | B |\n|---|:-:|\n| 1 |\n| x | y | z |\nSon", "<p>Giriş</p>\n<table><tbody><tr><td><p>A</p></td><td><p>B</p></td></tr><tr><td><p>1</p></td><td><p></p></td></tr><tr><td><p>x</p></td><td><p>y</p></td><td><p>z</p></td></tr></tbody></table>\n<p>Son</p>"],
  ])("%j", (input, html) => {
    expect(petitionMarkdownToHtml(input)).toBe(html);
  });

  // Whatever the service's text holds, the only tags in the output are the
  // converter's own, and no attribute comes from the input.
  it.each([
    "<script>alert(1)</script>",
    "**<img src=x onerror=alert(1)>**",
    "# <svg onload=alert(1)>",
    "| <b onclick=x>a</b> | b |\n|---|---|\n| <iframe src=javascript:alert(1)> | c |",
    "T.C. ANKARA <script>x</script> MAHKEMESİ",
    "AÇIKLAMALAR <style>*{}</style>\n<a href=\"javascript:alert(1)\">tıkla</a>",
    "__x\" onmouseover=\"alert(1)__ &amp; &lt; <",
  ])("escapes %j", (input) => {
    const html = petitionMarkdownToHtml(input);
    const tags = [...html.matchAll(/<\/?([a-zA-Z0-9]+)([^>]*)>/g)];
    for (const [, name, attrs] of tags) {
      expect(["p", "strong", "em", "br", "h1", "h2", "h3", "hr", "table", "tbody", "tr", "td"]).toContain(name);
      expect(attrs === "" || attrs === ' style="text-align: center"').toBe(true);
    }
    const box = document.createElement("div");
    box.innerHTML = html;
    expect(box.querySelector("script, img, svg, iframe, a, style, b")).toBeNull();
    expect(box.textContent).toContain("<");
  });

  it("tells heading-like lines apart", () => {
    expect([
      "1. OLAYLAR",
      "[EK-1] DELİLLER",
      "HUKUKİ NEDENLER",
      "[EK-1]",
      "SONUÇ VE İSTEM;",
      "Açıklamalar",
      "ABC",
      "GEREĞİ DÜŞÜNÜLDÜ",
    ].map(isHeadingLike)).toEqual([true, true, true, false, false, false, false, false]);
  });
});
