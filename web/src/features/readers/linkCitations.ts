// Rewrites the service's marks in a report into link elements that the
// renderer replaces by components: source markers, case numbers, German
// federal court file numbers and academic citations. Every step is a linear
// scan: reports run to hundreds of kilobytes and some arrive malformed.
//
// While the steps run, links are kept as opaque tokens (private-use
// characters around a table index) so later steps can neither match inside a
// generated attribute nor break one; they become HTML at the very end.
import { authorInitial, lookupArticle, type ArticleIndex, type ArticleWork } from "./articleIndex";
import { wrapCaseBlocks } from "./caseBlocks";
import { isTable, matchBraces, parseDiagramJson } from "./diagramJson";
import { resolveJournalUrl } from "./journalUrl";
import { escapeAttr, findSourceIndex, foldTurkish, isHttpUrl } from "./text";

type Link = { kind: "cite"; idx: number; hl: string } | { kind: "case"; esas: string };

const T_OPEN = "\uE000";
const T_CLOSE = "\uE001";
const TOKEN = /\uE000(\d+)\uE001/g;

export interface CaseSource {
  esas_no?: string;
  daire?: string;
  [key: string]: unknown;
}

class Links {
  list: Link[] = [];
  add(link: Link): string {
    this.list.push(link);
    return T_OPEN + (this.list.length - 1) + T_CLOSE;
  }
  inLine(line: string): { pos: number; len: number; link: Link }[] {
    const out: { pos: number; len: number; link: Link }[] = [];
    for (const m of line.matchAll(TOKEN)) out.push({ pos: m.index, len: m[0].length, link: this.list[+m[1]] });
    return out;
  }
  caseLink(caseNo: string): string {
    return this.add({ kind: "case", esas: caseNo.replace(/\s+/g, "") });
  }
}

// 1 and 2: fenced blocks and inline tables set aside.
function setAsideFences(text: string, blocks: string[]): string {
  let out = "";
  let from = 0;
  for (;;) {
    const open = text.indexOf("```", from);
    const close = open < 0 ? -1 : text.indexOf("```", open + 3);
    if (close < 0) return out + text.slice(from);
    blocks.push(text.slice(open, close + 3));
    out += text.slice(from, open) + placeholder(blocks.length - 1);
    from = close + 3;
  }
}

const placeholder = (i: number) => `__CODE_BLOCK_${i}__`;

function fenceInlineTables(text: string, blocks: string[]): string {
  const starts = /\{\s*"(?:title|headers|rows)"\s*:/g;
  const braces = matchBraces(text);
  const spans: [number, number][] = [];
  let coveredTo = -1;
  // Parsing work is capped at a few times the text's length, so a crafted
  // nest of table-like openers cannot make this quadratic.
  let budget = text.length * 4 + 100_000;
  for (const m of text.matchAll(starts)) {
    const open = m.index;
    if (open < coveredTo) continue;
    const close = braces.get(open) ?? -1;
    if (close < 0) continue;
    if (/```diagram\s*$/.test(text.slice(Math.max(0, open - 64), open))) continue;
    const len = close + 1 - open;
    if ((budget -= len) < 0) break;
    if (isTable(parseDiagramJson(text.slice(open, close + 1)))) {
      spans.push([open, close + 1]);
      coveredTo = close + 1;
    }
  }
  let out = text;
  for (let i = spans.length - 1; i >= 0; i--) {
    const [a, b] = spans[i];
    blocks.push("```diagram\n" + text.slice(a, b) + "\n```");
    out = out.slice(0, a) + "\n\n" + placeholder(blocks.length - 1) + "\n\n" + out.slice(b);
  }
  return out;
}

// 4: source markers 【N】, 【N:passage】, with optional _TR/_DE tags and
// optional surrounding backticks.
function linkMarkers(text: string, links: Links): string {
  const nextClose = new Int32Array(text.length + 1).fill(-1);
  for (let i = text.length - 1, c = -1; i >= 0; i--) {
    if (text[i] === "】") c = i;
    nextClose[i] = c;
  }
  let out = "";
  let from = 0;
  for (let i = text.indexOf("【"); i >= 0; i = text.indexOf("【", i + 1)) {
    if (i < from) continue;
    const close = nextClose[i];
    if (close < 0) break;
    const m = /^(\d+)(?:_(?:TR|DE))?(?::([^]+))?$/.exec(text.slice(i + 1, close));
    if (!m) continue;
    let start = i;
    let end = close + 1;
    const tick = /`[ \t]*$/.exec(text.slice(Math.max(from, i - 16), i));
    const after = /^[ \t]*`/.exec(text.slice(end, end + 16));
    if (tick && after) {
      start = i - tick[0].length;
      end += after[0].length;
    }
    out += text.slice(from, start) + links.add({ kind: "cite", idx: Number(m[1]), hl: m[2] ?? "" });
    from = end;
    i = end - 1;
  }
  return out + text.slice(from);
}

const YEAR_NO = /\d{4}\s*\/\s*\d+/;

// 5: headings and chamber lines that carry a year/number get a link at the end.
function linkHeadingLine(line: string, links: Links): string {
  let rest: number;
  const karar = /^\*\*Karar\s+(\d+)/.exec(line);
  const other = karar ? null : /^(?:####\s+|\d+\.\s*(?:Ceza|Hukuk)\s+Dairesi|Ceza Genel Kurulu|Hukuk Genel Kurulu)/.exec(line);
  if (karar) rest = karar[0].length;
  else if (other) rest = other[0].length;
  else return line;
  let m = YEAR_NO.exec(line.slice(rest));
  // The file number may begin inside the digits after "Karar".
  if (!m && karar) m = YEAR_NO.exec(line.slice((rest = karar[0].length - karar[1].length + 1)));
  return m ? line + " " + links.caseLink(m[0]) : line;
}

const INLINE_REF =
  /(?:Yargıtay|Danıştay|AYM|Anayasa Mahkemesi|AİHM|BAM|\d{1,2}\.\s*(?:Hukuk|Ceza)\s+Dairesi|\d{1,2}\.\s*(?:HD|CD)\b|(?:Ceza|Hukuk)\s+Genel\s+Kurulu|CGK\b|HGK\b|İDDK\b|VDDK\b|\d{1,2}\.\s*Daire(?:si)?\b)[^\n]{0,45}?(?:E\.\s*(\d{4}\s*\/\s*\d+)|(\d{4}\s*\/\s*\d+)\s*E\.)(?:,?\s*(?:K\.\s*\d{4}\s*\/\s*\d+|\d{4}\s*\/\s*\d+\s*K\.))?/g;

const FILE_REF = /(?:E\.\s*(\d{4}\s*\/\s*\d+)|(\d{4}\s*\/\s*\d+)\s*E\.)(?:,?\s*(?:K\.\s*\d{4}\s*\/\s*\d+|\d{4}\s*\/\s*\d+\s*K\.))?/g;

// 7 and 8, line by line.
function renumberAndDedupe(line: string, links: Links, sources: readonly CaseSource[]): string {
  if (!line.includes(T_OPEN)) return line;
  const found = links.inLine(line);
  const cases = found.filter((f) => f.link.kind === "case");
  const cites = found.filter((f) => f.link.kind === "cite");
  if (sources.length > 0 && cases.length > 0 && cites.length > 0 && (cases.length === 1 || /^\s*#{1,6}\s/.test(line))) {
    // A marker that names one of the sources keeps its own number; only a
    // number that names none takes the line's case number.
    const at = findSourceIndex(sources, (cases[0].link as { esas: string }).esas);
    if (at >= 0)
      for (const c of cites) {
        const link = c.link as { idx: number };
        if (!(link.idx >= 1 && link.idx <= sources.length)) link.idx = at + 1;
      }
  }
  if (cases.length < 2) return line;
  const seen = new Set<string>();
  let out = "";
  let from = 0;
  for (const c of cases) {
    const esas = (c.link as { esas: string }).esas;
    if (!seen.has(esas)) {
      seen.add(esas);
      continue;
    }
    let cut = c.pos;
    while (cut > from && /\s/.test(line[cut - 1])) cut--;
    out += line.slice(from, cut);
    from = c.pos + c.len;
  }
  return out + line.slice(from);
}

// Calls `visit` for each parenthesised group without nested parentheses and
// splices in what it returns (null keeps the group).
function eachGroup(text: string, visit: (inner: string, before: string) => string | null): string {
  let out = "";
  let from = 0;
  let open = -1;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "(") open = i;
    else if (c === ")" && open >= 0) {
      const replaced = visit(text.slice(open + 1, i), open > 0 ? text[open - 1] : "");
      if (replaced !== null) {
        out += text.slice(from, open) + replaced;
        from = i + 1;
      }
      open = -1;
    }
  }
  return out + text.slice(from);
}

// 9: further file numbers inside a group that already links one.
function linkGroupSiblings(text: string, links: Links): string {
  return eachGroup(text, (inner) => {
    const own = links.inLine(inner).filter((f) => f.link.kind === "case");
    if (own.length === 0) return null;
    const linked = new Set(own.map((f) => (f.link as { esas: string }).esas));
    const body = inner.replace(FILE_REF, (m: string, a?: string, b?: string) => {
      const no = (a ?? b ?? "").replace(/\s+/g, "");
      if (!no || linked.has(no)) return m;
      linked.add(no);
      return m + " " + links.caseLink(no);
    });
    return "(" + body + ")";
  });
}

// A German federal court file number (`\d+\s+\w+\s+\d+\/\d+`) starting at or
// after `from` and no later than `lastStart`; a hand-written scanner, since
// the pattern backtracks quadratically over long digit runs.
function findBghNumber(s: string, from: number, lastStart: number): { start: number; end: number } | null {
  const digit = (i: number) => i < s.length && s.charCodeAt(i) >= 48 && s.charCodeAt(i) <= 57;
  const space = (i: number) => i < s.length && /\s/.test(s[i]);
  const word = (i: number) => i < s.length && /\w/.test(s[i]);
  for (let i = from; i <= lastStart && i < s.length; i++) {
    if (!digit(i) || (i > from && digit(i - 1))) continue;
    let j = i;
    while (digit(j)) j++;
    const runEnd = j;
    let k = j;
    while (space(k)) k++;
    let ok = k > j;
    let w = k;
    while (ok && word(w)) w++;
    ok &&= w > k;
    let k2 = w;
    while (ok && space(k2)) k2++;
    ok &&= k2 > w;
    let d = k2;
    while (ok && digit(d)) d++;
    ok &&= d > k2 && s[d] === "/";
    let e = d + 1;
    while (ok && digit(e)) e++;
    if (ok && e > d + 1) return { start: i, end: e };
    i = runEnd - 1;
  }
  return null;
}

// 10: "BGH — 1 StR 123/19" headings and "BGH ..." references.
function linkBghLine(line: string, links: Links): string {
  if (!line.includes("BGH")) return line;
  const caseNos = () => links.inLine(line).filter((f) => f.link.kind === "case").map((f) => (f.link as { esas: string }).esas);
  const head = /^(?:####\s+)?BGH\s*—\s*/.exec(line);
  if (head && caseNos().length === 0) {
    const n = findBghNumber(line, head[0].length, line.length);
    if (n) line = line + " " + links.caseLink(line.slice(n.start, n.end));
  }
  const linked = new Set(caseNos());
  let out = "";
  let from = 0;
  for (let at = line.indexOf("BGH"); at >= 0; at = line.indexOf("BGH", at + 1)) {
    if (at < from) continue;
    const n = findBghNumber(line, at + 3, at + 33);
    if (!n) continue;
    const no = line.slice(n.start, n.end).replace(/\s+/g, "");
    if (!linked.has(no)) {
      linked.add(no);
      out += line.slice(from, n.end) + " " + links.caseLink(no);
      from = n.end;
    }
    at = n.end - 1;
  }
  return out + line.slice(from);
}

// 11: academic citations such as "(Yılmaz, s. 45; Kaya, s. 12)".
function linkAcademic(text: string, index: ArticleIndex): string {
  const empty = index.entries.size === 0;
  return eachGroup(text, (inner, before) => {
    if (before === ">" || before === "[" || before === T_CLOSE) return null;
    if (!/\bs\.\s*\d+/.test(inner)) return null;
    const plain = `<span class="academic-cite">(${inner})</span>`;
    if (empty) return plain;
    let linkedAny = false;
    const parts = inner.split(/\s*;\s*/).map((part) => {
      const a = linkPart(part, index);
      if (a !== part) linkedAny = true;
      return a;
    });
    return linkedAny ? `<span class="academic-cite">(${parts.join("; ")})</span>` : plain;
  });
}

function linkPart(part: string, index: ArticleIndex): string {
  const pm = /\bs\.\s*(\d+)/.exec(part);
  const author = part.split(",")[0].trim();
  if (!pm || !author) return part;
  const page = Number(pm[1]);
  const folded = foldTurkish(author);
  const words = folded.split(/\s+/).filter(Boolean);
  const keys = [folded, words[words.length - 1]];
  if (words.length > 1) keys.push(words[0]);
  if (folded.includes("/")) keys.push(...folded.split("/").map((k) => k.trim()));
  const initial = authorInitial(part);
  let work: ArticleWork | undefined;
  for (const key of keys) {
    if (!key) continue;
    work = lookupArticle(index, key, page, initial);
    if (!work && !initial) work = index.first.get(key);
    if (work) break;
  }
  if (!work || !work.pdf_url) return part;
  let href = resolveJournalUrl(work.pdf_url).trim();
  if (!isHttpUrl(href)) return part;
  if (typeof work.first_page === "number" && page - work.first_page + 1 > 0) href += "#page=" + (page - work.first_page + 1);
  return (
    `<a class="academic-cite academic-cite-link" href="${escapeAttr(href)}" target="_blank" rel="noopener noreferrer"` +
    ` title="${escapeAttr(String(work.title ?? ""))}" data-author="${escapeAttr(folded)}" data-page="${page}">${part}</a>`
  );
}

// Values may hold a code-block placeholder (a passage running over a fenced
// block); it is put back before escaping, so the block's quotes cannot end
// the attribute.
function renderToken(link: Link, restore: (s: string) => string): string {
  if (link.kind === "cite") return `<span class="cite-link" data-idx="${link.idx}" data-hl="${escapeAttr(restore(link.hl))}"></span>`;
  return `<span class="case-read-link" data-esas="${escapeAttr(restore(link.esas))}"></span>`;
}

export function linkCitations(text: string, index: ArticleIndex, sources: readonly CaseSource[] = []): string {
  const blocks: string[] = [];
  const links = new Links();
  let s = text.replace(/[\uE000\uE001]/g, "");
  s = setAsideFences(s, blocks);
  s = fenceInlineTables(s, blocks);
  s = wrapCaseBlocks(s);
  s = linkMarkers(s, links);
  s = s
    .split("\n")
    .map((line) => linkHeadingLine(line, links))
    .join("\n");
  s = s.replace(INLINE_REF, (m: string, a?: string, b?: string) =>
    m.includes(T_OPEN) ? m : m + " " + links.caseLink(a ?? b ?? ""),
  );
  s = s
    .split("\n")
    .map((line) => renumberAndDedupe(line, links, sources))
    .join("\n");
  s = linkGroupSiblings(s, links);
  s = s
    .split("\n")
    .map((line) => linkBghLine(line, links))
    .join("\n");
  s = linkAcademic(s, index);
  const restore = (t: string) => t.replace(/__CODE_BLOCK_(\d+)__/g, (m, i: string) => blocks[+i] ?? m);
  s = s.replace(TOKEN, (_m, i: string) => renderToken(links.list[+i], restore));
  return restore(s);
}
