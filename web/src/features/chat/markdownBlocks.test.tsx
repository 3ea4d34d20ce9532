import ReactMarkdown from "react-markdown";
import { renderToStaticMarkup } from "react-dom/server";
import remarkGfm from "remark-gfm";
import { describe, expect, it } from "vitest";

import { splitMarkdownBlocks } from "./markdownBlocks";

const html = (text: string) =>
  renderToStaticMarkup(
    <ReactMarkdown remarkPlugins={[remarkGfm]} skipHtml>
      {text}
    </ReactMarkdown>,
  );
// The blocks rendered one by one, joined the way the whole text's top-level
// elements are (MarkdownBody puts the same line break between blocks).
const blockwise = (text: string) => splitMarkdownBlocks(text).map(html).join("\n");

const answer = [
  "## Kira artışı",
  "",
  "Yargıtay 3. HD, **E. 2021/1234** sayılı kararında şöyle dedi:",
  "",
  "> Kira bedeli TÜFE ile sınırlıdır.",
  "",
  "- birinci madde",
  "",
  "- ikinci madde, gevşek liste",
  "  devamı",
  "",
  "    girintili kod",
  "",
  "1986. yılında çıkan kanun",
  "",
  "| Daire | Tarih |",
  "| --- | --- |",
  "| 3. HD | 2021 |",
  "",
  "```ts",
  "const a = 1;",
  "",
  "```not a closer",
  "const b = 2;",
  "```",
  "",
  "Ara paragraf",
  "---",
  "",
  "***",
  "",
  "~~~",
  "açık kalan çit",
  "",
  "son satır",
].join("\n");

describe("splitMarkdownBlocks", () => {
  it.each([
    ["a multi-block answer", answer, 8],
    ["a loose list", "Giriş\n\n- a\n\n- b\n\n  c\n\nSon", 2],
    ["a paragraph interrupted by a list", "Metin\n- a\n\n- b\n\nSon", 2],
    ["a reference definition", "[k]: https://example.com\n\nBkz. [k]\n\nSon", 1],
    ["a footnote", "Metin[^1]\n\nAra\n\n[^1]: Not", 1],
    ["a fence inside a list item", "- a\n  ```\n  kod\n```\n\nMetin", 1],
    ["a comment with a blank line", "<!-- a\n\nb -->\n\nMetin", 1],
    ["windows line ends", "Bir\r\n\r\nİki\r\n", 2],
  ])("renders %s exactly as the whole text", (_name, text, count) => {
    expect(splitMarkdownBlocks(text)).toHaveLength(count);
    expect(blockwise(text)).toBe(html(text));
  });

  it("renders every prefix of a streamed answer exactly as the whole prefix", () => {
    for (let end = 1; end <= answer.length; end += 7) {
      const prefix = answer.slice(0, end);
      expect(blockwise(prefix), prefix).toBe(html(prefix));
    }
  });

  it("keeps finished blocks unchanged as the answer grows", () => {
    const first = splitMarkdownBlocks(answer.slice(0, 200));
    const later = splitMarkdownBlocks(answer);
    expect(later.slice(0, first.length - 1)).toEqual(first.slice(0, -1));
  });
});
