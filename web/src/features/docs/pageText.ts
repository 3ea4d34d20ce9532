// What the viewer knows of a document's text: each page's text read once,
// with the page numbers printed in its top or bottom margin; the printed
// page resolver built on it; and the small text rules of search, quoting
// and zoom. Nothing here touches pdf.js, so it is tested on plain data.

// One text item of a page: its text and where it sits, as a fraction of
// the page height measured from the top (0 = top edge, 1 = bottom edge).
export interface RawTextItem {
  str: string;
  top: number;
}

export interface PageText {
  text: string; // all items joined by spaces
  edges: Set<number>; // numbers of 1 to 4 digits in the top or bottom 12 %
}

const EDGE_BAND = 0.12;

// The number an item holds when it is a bare page number: "12", "- 12 -",
// "[12]", "(12)", "— 12". Anything else is no page number.
export function edgeNumber(str: string): number | null {
  const s = str
    .trim()
    .replace(/^[-–—[(]\s*/, "")
    .replace(/\s*[-–—\])]$/, "");
  return /^\d{1,4}$/.test(s) ? Number(s) : null;
}

export function pageTextOf(items: readonly RawTextItem[]): PageText {
  const edges = new Set<number>();
  for (const item of items) {
    if (item.top > EDGE_BAND && item.top < 1 - EDGE_BAND) continue;
    const n = edgeNumber(item.str);
    if (n !== null) edges.add(n);
  }
  return { text: items.map((i) => i.str).join(" "), edges };
}

// Each page's text, read at most once per viewer (a failed read is not kept,
// so a later use tries again).
export class PageTextCache {
  private readonly pages = new Map<number, Promise<PageText>>();

  constructor(
    readonly count: number,
    private readonly read: (page: number) => Promise<RawTextItem[]>,
  ) {}

  get(page: number): Promise<PageText> {
    let held = this.pages.get(page);
    if (!held) {
      held = this.read(page).then(pageTextOf);
      this.pages.set(page, held);
      held.catch(() => this.pages.delete(page));
    }
    return held;
  }

  // True when the page exists and a number in its margins is n.
  async shows(page: number, n: number): Promise<boolean> {
    if (page < 1 || page > this.count) return false;
    try {
      return (await this.get(page)).edges.has(n);
    } catch {
      return false;
    }
  }
}

// Finds the PDF page on which printed page P appears. A book scanned with
// its front matter numbers page 240 as PDF page 252; a page qualifies only
// when a neighbour carries the neighbouring number too, so a stray "240"
// in a footnote does not win.
export class PrintedPageResolver {
  private labels: Promise<readonly string[] | null> | null = null;

  constructor(
    private readonly pages: PageTextCache,
    private readonly readLabels: () => Promise<readonly string[] | null>,
  ) {}

  private async labelledPage(printed: number): Promise<number | null> {
    this.labels ??= this.readLabels().catch(() => null);
    const labels = await this.labels;
    const at = labels ? labels.indexOf(String(printed)) : -1;
    return at >= 0 && at < this.pages.count ? at + 1 : null;
  }

  async resolve(printed: number, hints: readonly number[] = []): Promise<number | null> {
    const count = this.pages.count;
    if (count < 1) return null;
    const labelled = await this.labelledPage(printed);
    const seen = new Set<number>();
    const order: number[] = [];
    const add = (d: number | null | undefined) => {
      if (d == null || !Number.isInteger(d) || d < 1 || d > count || seen.has(d)) return;
      seen.add(d);
      order.push(d);
    };
    add(labelled);
    for (const h of hints) add(h);
    const c = Math.min(Math.max(printed, 1), count);
    add(c);
    for (let k = 1; k < count; k++) {
      add(c + k);
      add(c - k);
    }
    for (const d of order) {
      if (!(await this.pages.shows(d, printed))) continue;
      if ((await this.pages.shows(d + 1, printed + 1)) || (await this.pages.shows(d - 1, printed - 1))) return d;
    }
    return labelled;
  }
}

// ---- search ----------------------------------------------------------------

// Composed (NFC) and lower-cased by Turkish rules: a PDF may hold "İ" as
// "I" with a combining dot above, which a query typed as "İ" must find.
function folded(text: string): string {
  return text.normalize("NFC").toLocaleLowerCase("tr").normalize("NFC");
}

export function searchKey(text: string): string {
  return folded(text.trim());
}

const COMBINING = /\p{M}/u;

// Folds one character with the marks that follow it at a time, so every
// position of the result maps back to where that character began in the
// original.
function lowered(text: string): { low: string; from: number[] } {
  let low = "";
  const from: number[] = [];
  for (let i = 0; i < text.length; ) {
    let end = i + String.fromCodePoint(text.codePointAt(i)!).length;
    while (end < text.length) {
      const mark = String.fromCodePoint(text.codePointAt(end)!);
      if (!COMBINING.test(mark)) break;
      end += mark.length;
    }
    const l = folded(text.slice(i, end));
    for (let k = 0; k < l.length; k++) from.push(i);
    low += l;
    i = end;
  }
  from.push(text.length);
  return { low, from };
}

export function pageMatches(text: string, key: string): boolean {
  return key !== "" && lowered(text).low.includes(key);
}

const escapeHtml = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

// A text item as HTML with every match of the key in a "doc-hit" mark; the
// item's own text is escaped, so a document cannot inject markup.
export function markedHtml(text: string, key: string): string {
  if (!key) return escapeHtml(text);
  const { low, from } = lowered(text);
  let out = "";
  let done = 0;
  for (let at = low.indexOf(key); at >= 0; at = low.indexOf(key, at + key.length)) {
    const start = from[at];
    const end = from[at + key.length];
    if (start < done) continue;
    out += escapeHtml(text.slice(done, start)) + '<mark class="doc-hit">' + escapeHtml(text.slice(start, end)) + "</mark>";
    done = end;
  }
  return out + escapeHtml(text.slice(done));
}

// ---- quoting ---------------------------------------------------------------

export const QUOTE_LIMIT = 1500;

// "s. 240" when the page's margin shows the printed number the offset
// predicts, or its only margin number; else the PDF page.
export function quoteLabel(page: number, offset: number | null, edges: ReadonlySet<number>): string {
  if (offset !== null && edges.has(page - offset)) return `s. ${page - offset}`;
  if (edges.size === 1) return `s. ${[...edges][0]}`;
  return `PDF s. ${page}`;
}

export function quoteText(selection: string, title: string, label: string): string {
  let text = selection.replace(/\s+/g, " ").trim();
  if (text.length > QUOTE_LIMIT) text = text.slice(0, QUOTE_LIMIT) + "…";
  return `"${text}" (${title}, ${label})\n\n`;
}

// ---- geometry --------------------------------------------------------------

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const PAGE_GAP = 12;

export function zoomStep(zoom: number, direction: 1 | -1): number {
  const next = Math.round((zoom + direction * 0.1) * 10) / 10;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next));
}

// The page under the upper third of the visible area.
export function currentPageAt(scrollTop: number, visibleHeight: number, pageHeight: number, count: number): number {
  const n = Math.floor((scrollTop + visibleHeight / 3) / (pageHeight + PAGE_GAP)) + 1;
  return Math.min(Math.max(n, 1), Math.max(count, 1));
}
