import ReactMarkdown from "react-markdown";
import { renderToStaticMarkup } from "react-dom/server";
import remarkGfm from "remark-gfm";
import { describe, expect, it } from "vitest";

import { gfmPlugins } from "./markdownGfm";

const render = (text: string, plugins: ReturnType<typeof gfmPlugins>) =>
  renderToStaticMarkup(
    <ReactMarkdown remarkPlugins={plugins} skipHtml>
      {text}
    </ReactMarkdown>,
  );
const withFullGfm = (text: string) => render(text, [remarkGfm]);
const chosen = (text: string) => render(text, gfmPlugins(text));

// A small fixed-seed generator, so a failing text can be reproduced.
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

describe("GFM chosen per block", () => {
  it("renders every GFM construct as full GFM does", () => {
    const texts = [
      "## Kira artışı\n\nYargıtay **E. 2021/1234** sayılı kararında ~~eski~~ ~yeni~ görüşü _benimsedi_.",
      "| Daire | Tarih |\n| :-- | --: |\n| 3. HD | 2021 |\n| 12. CD | `kod` |",
      "- [x] dilekçe yazıldı\n- [ ] duruşma\n  devamı\n\n1. bir\n2. iki",
      "Dipnotlu metin[^1] ve ikinci[^not].\n\n[^1]: İlk dipnot.\n[^not]: İkinci, *vurgulu*.",
      "Bağlantı [karar](#case:hukuk:12) ve ![resim](x.png) ile <b>ham</b> &amp; &copy; \\*kaçış\\*.",
      "```ts\nconst a = 'www.x.com';\n```\n\n    girintili kod\n\n> alıntı\n> ---",
      "ww.alan.com hxxp://x http:/x wwwx com.www ve ad.soyad alan.com",
    ];
    for (const text of texts) expect(chosen(text), text).toBe(withFullGfm(text));
  });

  it("turns bare addresses into links wherever the text has one", () => {
    for (const [text, href] of [
      ["Bkz. www.yargitay.gov.tr adresi", "http://www.yargitay.gov.tr"],
      ["Karar: HTTPS://karararama.gov.tr/x?id=1.", "HTTPS://karararama.gov.tr/x?id=1"],
      ["Yazın: buro@avukat.com.tr", "mailto:buro@avukat.com.tr"],
    ]) {
      const out = chosen(text);
      expect(out, text).toContain(`href="${href}"`);
      expect(out).toBe(withFullGfm(text));
    }
  });

  it("matches full GFM on random texts of markdown's own characters", () => {
    // Near-misses of an autolink ("ww.", "http:/", "w w w .") included; a
    // text with a real mark goes the full way, so both sides must agree.
    const pieces = ["*", "_", "~", "`", "[", "]", "(", ")", "!", "<", ">", "&", "#", "|", "-", ":", ".", "/", "\\", "\n", "\n\n", " ", "  ", "1.", "w", "ww", "www", "http", "s", "a", "ş", "İ", "^", "x]", "[^", "@"];
    const next = random(20261218);
    let lean = 0;
    for (let i = 0; i < 1500; i++) {
      let text = "";
      const length = 5 + Math.floor(next() * 60);
      for (let j = 0; j < length; j++) text += pieces[Math.floor(next() * pieces.length)];
      if (!/@|www\.|https?:\/\//i.test(text)) lean++;
      expect(chosen(text), JSON.stringify(text)).toBe(withFullGfm(text));
    }
    expect(lean).toBeGreaterThan(500);
  });
});
