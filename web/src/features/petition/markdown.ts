// The service's petition markdown as the HTML the editor, the case file and
// the UDF export take. The result is inserted as HTML, so every piece of the
// input reaches it only through `inline`, which escapes it first: the tags
// in the output are the ones made here, whatever the markdown holds.

const tr = (s: string) => s.toLocaleUpperCase("tr-TR");

function escapeHtml(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export function inline(text: string): string {
  return escapeHtml(text)
    .replace(/\*\*([^\n]+?)\*\*/g, "<strong>$1</strong>")
    .replace(/__([^\n]+?)__/g, "<strong>$1</strong>")
    .replace(/(?<![*\p{L}\p{N}_])\*([^*\n]+?)\*(?![\p{L}\p{N}_])/gu, "<em>$1</em>")
    .replace(/\n/g, "<br>");
}

const AUTHORITY = ["MAHKEMES", "HAKİMLİĞ", "HAKIMLIĞ", "BAŞKANLIĞ", "BAŞSAVCILIĞ", "DAİRES", "CUMHURİYET BAŞSAVCI"];
const ADDRESSING = ["üzere", "hitaben", "kanaliyla", "aracılığıyla"];

function namesAuthority(block: string): boolean {
  if (block.length > 250 || block.includes(":")) return false;
  const upper = tr(block);
  return AUTHORITY.some((w) => upper.includes(w));
}

function addressesIt(block: string): boolean {
  if (block.length > 80) return false;
  const lower = block.toLocaleLowerCase("tr-TR");
  return ADDRESSING.some((w) => lower.includes(w));
}

const SEPARATOR = /^\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

function cells(line: string): string[] {
  let s = line.trim();
  if (s.startsWith("|")) s = s.slice(1);
  if (s.endsWith("|")) s = s.slice(0, -1);
  return s.split("|").map((c) => c.trim());
}

function table(lines: string[]): string {
  const head = cells(lines[0]);
  const width = head.length;
  const row = (cs: string[]) => {
    const padded = Array.from({ length: Math.max(width, cs.length) }, (_, i) => cs[i] ?? "");
    return `<tr>${padded.map((c) => `<td><p>${inline(c)}</p></td>`).join("")}</tr>`;
  };
  return `<table><tbody>${[row(head), ...lines.slice(2).map((l) => row(cells(l)))].join("")}</tbody></table>`;
}

// The block's table as [text before, table lines, text after], or null.
function splitTable(block: string): [string, string[], string] | null {
  const lines = block.split("\n");
  for (let i = 0; i + 1 < lines.length; i++) {
    if (!lines[i].trim().startsWith("|") || !SEPARATOR.test(lines[i + 1].trim()) || !lines[i + 1].includes("-")) continue;
    let end = i + 2;
    while (end < lines.length && lines[end].trim().startsWith("|")) end++;
    return [lines.slice(0, i).join("\n").trim(), lines.slice(i, end), lines.slice(end).join("\n").trim()];
  }
  return null;
}

const NOT_HEADINGS = ["TÜRK MİLLETİ ADINA", "GEREĞİ DÜŞÜNÜLDÜ", "KARAR VERİLDİ"];

export function isHeadingLike(line: string): boolean {
  const s = line.trim();
  if (!s || s.includes(":") || s.length > 130) return false;
  if (/^\[[^\]]*\]$/.test(s)) return false;
  if (s.endsWith(",") || s.endsWith(";")) return false;
  const upper = tr(s);
  if (NOT_HEADINGS.some((p) => upper.startsWith(p))) return false;
  const core = s.replace(/^\d+\s*[.)]\s*/, "").replace(/\[[^\]]*\]/g, "");
  const letters = core.match(/\p{L}/gu) ?? [];
  if (letters.length < 4) return false;
  const joined = letters.join("");
  return joined === tr(joined) && joined !== joined.toLocaleLowerCase("tr-TR");
}

const paragraph = (text: string) => `<p>${inline(text)}</p>`;

export function petitionMarkdownToHtml(markdown: string | null | undefined): string {
  if (!markdown) return "";
  const blocks = markdown
    .replace(/\r\n?/g, "\n")
    .trim()
    .split(/\n{2,}/)
    .map((b) => b.trim())
    .filter(Boolean);
  const out: string[] = [];

  // The court heading: the first authority among the first three blocks,
  // with the blocks that go on naming or addressing it.
  let start = 0;
  const first = blocks.slice(0, 3).findIndex(namesAuthority);
  if (first >= 0) {
    for (let i = 0; i < first; i++) out.push(renderBlock(blocks[i]));
    let end = first + 1;
    while (end < blocks.length && (namesAuthority(blocks[end]) || addressesIt(blocks[end]))) end++;
    out.push(`<h1 style="text-align: center">${inline(blocks.slice(first, end).join("\n"))}</h1>`);
    start = end;
  }
  for (let i = start; i < blocks.length; i++) out.push(renderBlock(blocks[i]));
  return out.join("\n");
}

function renderBlock(block: string): string {
  const t = splitTable(block);
  if (t) {
    const [before, lines, after] = t;
    return [before && paragraph(before), table(lines), after && paragraph(after)].filter(Boolean).join("\n");
  }
  if (/^(-{3,}|_{3,}|\*{3,})$/.test(block)) return "<hr>";
  const h = /^(#{1,3})\s+(.+)$/.exec(block);
  if (h && !block.includes("\n")) return `<h${h[1].length}>${inline(h[2])}</h${h[1].length}>`;
  const nl = block.indexOf("\n");
  const firstLine = nl < 0 ? block : block.slice(0, nl);
  if (isHeadingLike(firstLine)) {
    const rest = nl < 0 ? "" : block.slice(nl + 1).trim();
    return `<h2>${inline(firstLine.trim())}</h2>` + (rest ? `\n${paragraph(rest)}` : "");
  }
  return paragraph(block);
}
