// A report's markdown cut into top-level blocks that render alone exactly as
// within the whole text (the chat's cut), with two more rules for reports,
// whose raw HTML is rendered: an element opened in one block and closed in
// a later one (a decision card's wrapper around its heading and paragraphs)
// keeps those blocks together, so the HTML parse sees the same nesting; and
// an HTML block made of block-level tag lines may be cut between its lines
// (one card's closing tag and the next card's opening tag), which the whole
// text's rendering separates by the same line break.
import { splitMarkdownBlocks } from "../chat/markdownBlocks";

const TAG = /<(\/?)([a-z][a-z0-9-]*)\b[^<>]*?(\/?)>/gi;
const VOID = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"]);
// A line that starts an HTML block which ends only at a blank line.
const BLOCK_TAG = /^<\/?(address|article|aside|blockquote|details|dialog|div|dl|fieldset|figure|footer|form|h[1-6]|header|hr|li|main|nav|ol|p|section|summary|table|tbody|td|tfoot|th|thead|tr|ul)(?=[\s/>]|$)/i;

// Elements opened minus elements closed. Tags written inside code count
// too: that only keeps more blocks together, never fewer.
function openElements(text: string): number {
  let depth = 0;
  for (const m of text.matchAll(TAG)) {
    if (m[3] || VOID.has(m[2].toLowerCase())) continue;
    depth += m[1] ? -1 : 1;
  }
  return depth;
}

interface Piece {
  text: string;
  sep: string; // what stood between it and the piece before
}

// The lines of a leading HTML block, one piece each when every line of it
// is a block-level tag line; anything else stays one piece.
function pieces(block: string): Piece[] {
  if (!BLOCK_TAG.test(block)) return [{ text: block, sep: "\n\n" }];
  const lines = block.split("\n");
  const end = lines.findIndex((l) => l.trim() === "");
  const head = end < 0 ? lines : lines.slice(0, end);
  if (head.length < 2 || !head.every((l) => BLOCK_TAG.test(l))) return [{ text: block, sep: "\n\n" }];
  const out = head.map((l, i) => ({ text: l, sep: i === 0 ? "\n\n" : "\n" }));
  if (end >= 0) out[out.length - 1].text = [out[out.length - 1].text, ...lines.slice(end)].join("\n");
  return out;
}

export function reportBlocks(text: string): string[] {
  const out: string[] = [];
  let group = "";
  let depth = 0;
  for (const p of splitMarkdownBlocks(text).flatMap(pieces)) {
    group = group ? group + p.sep + p.text : p.text;
    if (p.text.includes("<")) depth += openElements(p.text);
    if (depth === 0) {
      out.push(group);
      group = "";
    }
  }
  if (group) out.push(group);
  return out;
}
