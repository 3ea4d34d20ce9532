// Where a piece of decision text gets its marks: emphasis of upper-case
// words, the passage the reader came for, and search hits.

export type Span = { start: number; end: number };

// Case folding that keeps every index in place (Turkish dotted and dotless
// I included), so positions found in the folded text hold in the original.
export function foldSameLength(s: string): string {
  const lower = s.toLocaleLowerCase("tr");
  if (lower.length === s.length) return lower;
  let out = "";
  for (const ch of s) {
    const l = ch.toLocaleLowerCase("tr");
    out += l.length === ch.length ? l : ch;
  }
  return out;
}

const prepare = (s: string) => foldSameLength(s).replace(/[\r\n]/g, " ");

export function findAll(text: string, term: string): Span[] {
  const needle = prepare(term);
  if (!needle) return [];
  const hay = prepare(text);
  const out: Span[] = [];
  for (let at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.length)) {
    out.push({ start: at, end: at + needle.length });
  }
  return out;
}

export const MIN_SEARCH = 2;

export function searchHits(text: string, term: string): Span[] {
  return term.length >= MIN_SEARCH ? findAll(text, term) : [];
}

// The passage to mark in a piece: its exact occurrence, else the whole piece
// when at least 60 % (rounded up) of a passage of three or more words occur
// in it, else nothing.
export function highlightIn(piece: string, highlight: string | undefined): Span | "whole" | null {
  const h = (highlight ?? "").trim().replace(/\s+/g, " ");
  if (!h) return null;
  const exact = findAll(piece, h)[0];
  if (exact) return exact;
  const words = h.split(" ");
  if (words.length < 3) return null;
  const hay = prepare(piece);
  const found = words.filter((w) => hay.includes(foldSameLength(w))).length;
  return found >= Math.ceil(words.length * 0.6) ? "whole" : null;
}

const EMPHASIS = /(?<=^|[\s".:;,/()-])[A-ZÇĞİÖŞÜÂÎÛ]{2,}(?=$|[\s".:;,/()-])/g;

export function emphasisSpans(text: string): Span[] {
  return [...text.matchAll(EMPHASIS)].map((m) => ({ start: m.index, end: m.index + m[0].length }));
}
