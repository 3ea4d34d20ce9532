import Markdown from "react-markdown";
import { renderToStaticMarkup } from "react-dom/server";
import rehypeRaw from "rehype-raw";
import rehypeSanitize from "rehype-sanitize";
import remarkGfm from "remark-gfm";
import { describe, expect, it } from "vitest";

import { buildArticleIndex } from "./articleIndex";
import { linkCitations } from "./linkCitations";
import { reportBlocks } from "./reportBlocks";
import { ReportContext } from "./reportContext";
import { reportComponents } from "./reportOverrides";
import { reportSchema } from "./sanitizeSchema";

const sources = [{ esas_no: "2019/7" }, { esas_no: "2021/5" }];
const html = (text: string) =>
  renderToStaticMarkup(
    <ReportContext.Provider value={{ isStreaming: false, sources, chips: [], onCitationClick: () => {} }}>
      <Markdown remarkPlugins={[remarkGfm]} rehypePlugins={[rehypeRaw, [rehypeSanitize, reportSchema]]} components={reportComponents}>
        {text}
      </Markdown>
    </ReportContext.Provider>,
  );

const decisions = [
  "## Emsal kararlar",
  "",
  "#### Yargıtay 3. Hukuk Dairesi 2019/7 【1】",
  "",
  "**Olay:** Kiracı ödemedi 【2:iki ihtar】.",
  "",
  "**Değerlendirme:** Tahliye yerinde.",
  "",
  "#### Yargıtay 6. Hukuk Dairesi 2021/5",
  "",
  "**Olay:** Faiz istendi.",
  "",
  "## Sonuç",
  "",
  "- birinci",
  "",
  "- ikinci, gevşek",
  "",
  "| Daire | Yıl |",
  "| --- | --- |",
  "| 3. HD | 2019 |",
  "",
  '{"headers": ["A"], "rows": [["1"]]}',
  "",
  "Son söz (Yılmaz, s. 4).",
].join("\n");

describe("a report rendered block by block", () => {
  it.each([
    ["decision cards around several blocks", decisions, 6],
    ["raw HTML holding blank lines", "Giriş\n\n<details>\n\n**gizli**\n\nmetin\n\n</details>\n\nSon", 3],
    ["a tag written in code keeps the rest together", "Önce\n\n`<div>` yazılır\n\nsonra\n\n```\n</p>\n```\n\nbitti", 3],
    ["void and self-closing tags", "a<br>b\n\n<hr/>\n\nc <span class=\"x\">d</span>", 3],
  ])("%s renders as the whole text does", (_what, report, count) => {
    const linked = linkCitations(report, buildArticleIndex([]), sources);
    const blocks = reportBlocks(linked);
    expect(blocks).toHaveLength(count);
    expect(blocks.map(html).join("\n")).toBe(html(linked));
  });
});
