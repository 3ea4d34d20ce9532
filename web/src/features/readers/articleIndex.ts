// The literature index of one report: which work an academic citation such
// as "(Yılmaz, s. 45)" points to, by author surname, first-name initial and
// page range.
import { foldTurkish } from "./text";

export interface ArticleWork {
  authors?: string[];
  title?: string;
  pdf_url?: string;
  first_page?: number | null;
  last_page?: number | null;
}

interface Entry {
  work: ArticleWork;
  initials: Set<string>;
}

export interface ArticleIndex {
  first: Map<string, ArticleWork>;
  entries: Map<string, Entry[]>;
}

function normalisePiece(s: string): string {
  return foldTurkish(s.replace(/[.,;:'"()]/g, "")).trim();
}

function initialOf(s: string): string | undefined {
  const m = /\p{L}/u.exec(s);
  return m ? foldTurkish(m[0]) : undefined;
}

export function buildArticleIndex(works: readonly ArticleWork[] | null | undefined): ArticleIndex {
  const index: ArticleIndex = { first: new Map(), entries: new Map() };
  const add = (key: string, work: ArticleWork, initial?: string) => {
    if (!key) return;
    if (!index.first.has(key)) index.first.set(key, work);
    let list = index.entries.get(key);
    if (!list) index.entries.set(key, (list = []));
    let entry = list.find((e) => e.work === work);
    if (!entry) list.push((entry = { work, initials: new Set() }));
    if (initial) entry.initials.add(initial);
  };
  for (const work of works ?? []) {
    for (const author of work?.authors ?? []) {
      if (typeof author !== "string") continue;
      const comma = author.indexOf(",");
      if (comma >= 0) {
        const key = normalisePiece(author.slice(0, comma)).replace(/\s+/g, " ");
        if (key.length < 2) continue;
        const initial = initialOf(author.slice(comma + 1));
        add(key, work, initial);
        const words = key.split(" ").filter((w) => w.length >= 2);
        if (words.length > 1) for (const w of words) add(w, work, initial);
        continue;
      }
      const words = author.split(/\s+/).map(normalisePiece).filter((w) => w.length >= 2);
      if (words.length === 0) continue;
      const long = words.filter((w) => w.length > 2);
      if (long.length === 0) {
        add(words[words.length - 1], work);
        continue;
      }
      const firstLong = long[0];
      const lastLong = long[long.length - 1];
      add(lastLong, work, initialOf(firstLong));
      if (long.length > 1) add(firstLong, work, initialOf(lastLong));
      if (long.length > 2) add(long.slice(1).join(" "), work, initialOf(firstLong));
    }
  }
  return index;
}

function inRange(work: ArticleWork, page: number): boolean {
  if (typeof work.first_page !== "number") return false;
  if (page < work.first_page) return false;
  return typeof work.last_page !== "number" || page <= work.last_page;
}

export function lookupArticle(index: ArticleIndex, key: string, page: number, initial?: string): ArticleWork | undefined {
  const list = index.entries.get(key);
  if (!list || list.length === 0) return undefined;
  let candidates = list;
  let narrowed = false;
  if (initial) {
    const withInitial = list.filter((e) => e.initials.has(initial));
    if (withInitial.length > 0) {
      candidates = withInitial;
      narrowed = true;
    } else if (list.length > 1) {
      return undefined;
    }
  }
  if (candidates.length === 1) return candidates[0].work;
  const hit = candidates.find((e) => inRange(e.work, page));
  if (hit) return hit.work;
  return narrowed ? candidates[0].work : undefined;
}

// The initial a citation part gives: its second comma-separated item when
// that is one letter, optionally with ".".
export function authorInitial(part: string): string | undefined {
  const items = part.split(",");
  if (items.length < 2) return undefined;
  const m = /^\s*(\p{L})\.?\s*$/u.exec(items[1]);
  return m ? foldTurkish(m[1]) : undefined;
}
