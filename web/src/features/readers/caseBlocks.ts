// Decision blocks of a report: a level-4 heading or a bold "Karar N" line
// whose text tells the facts ("**Olay") becomes one card.

const OPEN_DIV = '<div class="case-block">';
const CLOSE_DIV = "</div>";

function wrap(out: string[], heading: string, body: string[]): void {
  out.push(OPEN_DIV, "", heading, body.join("\n").trim(), "", CLOSE_DIV);
}

type Rule = { start: (line: string) => boolean; stop: (line: string) => boolean; wanted: (text: string) => boolean };

function wrapBy(text: string, rule: Rule): string {
  const lines = text.split("\n");
  const out: string[] = [];
  let i = 0;
  while (i < lines.length) {
    if (!rule.start(lines[i])) {
      out.push(lines[i++]);
      continue;
    }
    const heading = lines[i++];
    const body: string[] = [];
    while (i < lines.length && !rule.start(lines[i]) && !rule.stop(lines[i])) body.push(lines[i++]);
    if (rule.wanted(body.join("\n"))) wrap(out, heading, body);
    else out.push(heading, ...body);
  }
  return out.join("\n");
}

const isDash = (l: string) => l.trim() === "---";
// Our own wrapper lines end a block too, so the second pass never wraps
// across a card the first pass made.
const isWrapper = (l: string) => l === OPEN_DIV || l === CLOSE_DIV;

export function wrapCaseBlocks(text: string): string {
  const h4 = wrapBy(text, {
    start: (l) => /^####(?!#)/.test(l),
    stop: (l) => /^#{1,3}(?!#)/.test(l) || isDash(l) || /^\*\*\p{L}+-\p{L}+/u.test(l),
    wanted: (t) => t.includes("**Olay"),
  });
  return wrapBy(h4, {
    start: (l) => /^\*\*Karar\s+\d/.test(l),
    stop: (l) => /^#{1,4}(?!#)/.test(l) || isDash(l) || isWrapper(l),
    wanted: (t) => t.includes("**Olay") || t.includes("**Değerlendirme"),
  });
}
