// A streamed answer's markdown cut into top-level blocks that render alone
// exactly as they render within the whole text, so blocks already finished
// keep their rendered form while only the last, growing block is parsed
// again. A cut is made only where the parse cannot carry state across it:
// at blank lines outside fenced code, before a line that starts at the
// margin and is not a list item (a list item after a blank line may
// continue a loose list). Texts with link or footnote definitions (they
// reach every block), indented fences (their container is not known here)
// or raw HTML blocks that may hold blank lines are not cut at all.

const WHOLE_ONLY = /^ {0,3}\[[^\]\n]+\]:|^[ \t]+(`{3,}|~{3,})|^ {0,3}<(script|pre|style|textarea|!|\?)/im;
const LIST_ITEM = /^([-+*]|\d{1,9}[.)])([ \t]|$)/;
const FENCE_OPEN = /^(`{3,}|~{3,})(.*)$/;
const FENCE_CLOSE = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;

interface Fence {
  char: string;
  length: number;
}

function opensFence(line: string): Fence | null {
  const m = FENCE_OPEN.exec(line);
  if (!m || (m[1][0] === "`" && m[2].includes("`"))) return null;
  return { char: m[1][0], length: m[1].length };
}

function closesFence(line: string, fence: Fence): boolean {
  const m = FENCE_CLOSE.exec(line);
  return !!m && m[1][0] === fence.char && m[1].length >= fence.length;
}

export function splitMarkdownBlocks(text: string): string[] {
  if (WHOLE_ONLY.test(text)) return [text];
  const blocks: string[] = [];
  let current: string[] = [];
  let blanks: string[] = [];
  let fence: Fence | null = null;
  for (const line of text.split("\n")) {
    if (fence) {
      current.push(line);
      if (closesFence(line, fence)) fence = null;
      continue;
    }
    if (line.trim() === "") {
      if (current.length > 0) blanks.push(line);
      continue;
    }
    if (blanks.length > 0 && /^\S/.test(line) && !LIST_ITEM.test(line)) {
      blocks.push(current.join("\n"));
      current = [];
    } else {
      current.push(...blanks);
    }
    blanks = [];
    current.push(line);
    fence = opensFence(line);
  }
  if (current.length > 0) blocks.push(current.join("\n"));
  return blocks;
}
