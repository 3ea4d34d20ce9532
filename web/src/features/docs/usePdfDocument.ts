// Loads one document for the viewer: its bytes through the host, then the
// PDF with pdf.js; answers the page count, the shape of page 1, the outline
// (three levels) and the text cache and printed-page resolver built on it.
import { useEffect, useState } from "react";

import { fetchDocumentBytes } from "./docBytes";
import { PageTextCache, PrintedPageResolver, type RawTextItem } from "./pageText";
import { openPdf, type PDFDocumentProxy } from "./pdfjs";

export interface OutlineEntry {
  title: string;
  dest: string | unknown[] | null;
  depth: number;
}

export interface LoadedPdf {
  doc: PDFDocumentProxy;
  count: number;
  aspect: number; // height ÷ width of page 1
  outline: OutlineEntry[];
  pages: PageTextCache;
  resolver: PrintedPageResolver;
}

export type PdfLoad = { state: "loading" } | { state: "error"; error: string } | ({ state: "ready" } & LoadedPdf);

type RawOutline = { title: string; dest: string | unknown[] | null; items: RawOutline[] };

function flatten(items: RawOutline[] | null, depth = 0, out: OutlineEntry[] = []): OutlineEntry[] {
  if (!items || depth > 2) return out;
  for (const item of items) {
    out.push({ title: String(item.title ?? ""), dest: item.dest ?? null, depth });
    flatten(item.items, depth + 1, out);
  }
  return out;
}

async function pageItems(doc: PDFDocumentProxy, n: number): Promise<RawTextItem[]> {
  const page = await doc.getPage(n);
  const viewport = page.getViewport({ scale: 1 });
  const content = await page.getTextContent();
  const items: RawTextItem[] = [];
  for (const item of content.items) {
    if (!("str" in item)) continue;
    const [, y] = viewport.convertToViewportPoint(item.transform[4], item.transform[5]);
    items.push({ str: item.str, top: viewport.height > 0 ? y / viewport.height : 0.5 });
  }
  return items;
}

// The page a destination points at: a named destination is looked up
// first; then a page reference or a page index.
export async function destinationPage(doc: PDFDocumentProxy, dest: OutlineEntry["dest"]): Promise<number | null> {
  try {
    const explicit = typeof dest === "string" ? await doc.getDestination(dest) : dest;
    const target = explicit?.[0];
    if (typeof target === "number") return target + 1;
    if (target && typeof target === "object") return (await doc.getPageIndex(target as Parameters<PDFDocumentProxy["getPageIndex"]>[0])) + 1;
  } catch {
    // An unreadable destination leads nowhere.
  }
  return null;
}

function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

export function usePdfDocument(url: string): PdfLoad {
  const [load, setLoad] = useState<PdfLoad>({ state: "loading" });
  useEffect(() => {
    let alive = true;
    let doc: PDFDocumentProxy | null = null;
    setLoad({ state: "loading" });
    void (async () => {
      try {
        const bytes = await fetchDocumentBytes(url);
        if (!alive) return;
        doc = await openPdf(bytes);
        if (!alive) return void doc.destroy();
        const first = await doc.getPage(1);
        const view = first.getViewport({ scale: 1 });
        const outline = flatten((await doc.getOutline().catch(() => null)) as RawOutline[] | null);
        const d = doc;
        const pages = new PageTextCache(d.numPages, (n) => pageItems(d, n));
        const resolver = new PrintedPageResolver(pages, () => d.getPageLabels());
        if (alive) setLoad({ state: "ready", doc: d, count: d.numPages, aspect: view.height / view.width, outline, pages, resolver });
      } catch (e) {
        if (alive) setLoad({ state: "error", error: errorText(e) });
      }
    })();
    return () => {
      alive = false;
      void doc?.destroy();
    };
  }, [url]);
  return load;
}
