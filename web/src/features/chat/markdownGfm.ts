// GitHub-flavoured markdown for the renderers, chosen per block of text.
// Literal autolinks (a bare "www.", "http://", "https://" or e-mail address
// turned into a link) are most of a block's parse: the parser tries one at
// every letter and digit, and each text node is searched for them again
// afterwards. A block with no "@", "www." or "http(s)://" can hold none, so
// it is parsed with the rest of GFM only (footnotes, strikethrough, tables,
// task lists): the same tree, several times faster, which counts most for
// the block an answer is still writing, parsed again every frame.
import { gfmFootnoteFromMarkdown } from "mdast-util-gfm-footnote";
import { gfmStrikethroughFromMarkdown } from "mdast-util-gfm-strikethrough";
import { gfmTableFromMarkdown } from "mdast-util-gfm-table";
import { gfmTaskListItemFromMarkdown } from "mdast-util-gfm-task-list-item";
import { gfmFootnote } from "micromark-extension-gfm-footnote";
import { gfmStrikethrough } from "micromark-extension-gfm-strikethrough";
import { gfmTable } from "micromark-extension-gfm-table";
import { gfmTaskListItem } from "micromark-extension-gfm-task-list-item";
import remarkGfm from "remark-gfm";
import type { PluggableList, Processor } from "unified";

// What the markdown parser reads its extensions from.
interface ParserData {
  micromarkExtensions?: unknown[];
  fromMarkdownExtensions?: unknown[];
}

// remark-gfm's own set-up with the autolink parts left out, in its order.
function remarkGfmWithoutAutolinks(this: Processor) {
  const data = this.data() as ParserData;
  (data.micromarkExtensions ??= []).push(gfmFootnote(), gfmStrikethrough(), gfmTable(), gfmTaskListItem());
  (data.fromMarkdownExtensions ??= []).push([gfmFootnoteFromMarkdown(), gfmStrikethroughFromMarkdown(), gfmTableFromMarkdown(), gfmTaskListItemFromMarkdown()]);
}

const fullGfm: PluggableList = [remarkGfm];
const gfmWithoutAutolinks: PluggableList = [remarkGfmWithoutAutolinks];

// Where a literal autolink could start: what both of the parser's steps
// look for, case aside.
const autolinkMark = /@|www\.|https?:\/\//i;

export function gfmPlugins(text: string): PluggableList {
  return autolinkMark.test(text) ? fullGfm : gfmWithoutAutolinks;
}
