// The allow-list applied to a report after its raw HTML has been parsed and
// before any component sees it. Reports come from a language model and may
// quote hostile pages: nothing in one may run script, load from outside,
// restyle or cover the window, or navigate it. Only what the markdown, GFM
// and our own link elements produce survives; other elements are unwrapped
// (their text kept), and script, style and template lose their content too.
import type { Options as SanitizeSchema } from "rehype-sanitize";

const SPAN_CLASSES = [
  "cite-link",
  "case-read-link",
  "academic-cite",
  "kchip",
  "ir-lead",
  "ir-etiket",
  "ir-etiket-kural",
  "ir-etiket-uyg",
  "ir-etiket-diger",
];

export const reportSchema: SanitizeSchema = {
  tagNames: [
    "p", "br", "hr", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "code",
    "em", "strong", "del", "ul", "ol", "li", "input", "table", "thead", "tbody", "tr", "th", "td",
    "sup", "section", "span", "div", "a",
  ],
  ancestors: { tbody: ["table"], thead: ["table"], tr: ["table"], th: ["table"], td: ["table"] },
  attributes: {
    a: [
      ["className", "academic-cite", "academic-cite-link"],
      "href",
      "title",
      "dataAuthor",
      "dataPage",
    ],
    span: [["className", ...SPAN_CLASSES], "dataIdx", "dataHl", "dataEsas", "dataK", "title"],
    div: [["className", "case-block"]],
    code: [["className", /^language-[\w-]+$/]],
    th: [["align", "left", "center", "right"]],
    td: [["align", "left", "center", "right"]],
    input: [["type", "checkbox"], ["disabled", true], ["checked", true]],
    ul: [["className", "contains-task-list"]],
    ol: [["className", "contains-task-list"], "start"],
    li: [["className", "task-list-item"]],
  },
  required: { input: { type: "checkbox", disabled: true } },
  protocols: { href: ["http", "https"] },
  clobber: [],
  strip: ["script", "style", "template"],
  allowComments: false,
  allowDoctypes: false,
};
