// pdf.js, loaded on first use so the main script carries none of it. The
// worker is an asset of our own build served from the page's origin (the
// page's policy admits workers from there only), started as a module.
import type * as Pdfjs from "pdfjs-dist";
import type { PDFDocumentProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

export type { PDFDocumentProxy, PDFPageProxy } from "pdfjs-dist";
type PdfjsModule = typeof Pdfjs;

let loading: Promise<PdfjsModule> | null = null;

export function loadPdfjs(): Promise<PdfjsModule> {
  loading ??= import("pdfjs-dist").then((pdfjs) => {
    pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
    return pdfjs;
  });
  loading.catch(() => (loading = null));
  return loading;
}

// Opens a document from a copy of its bytes (the worker takes ownership of
// what it is given; the cached bytes must stay whole for the next view).
export async function openPdf(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  const pdfjs = await loadPdfjs();
  return pdfjs.getDocument({
    data: bytes.slice(),
    // The page's policy forbids eval; pdf.js would otherwise probe for it.
    isEvalSupported: false,
    // Nothing is fetched from elsewhere at run time.
    useWorkerFetch: false,
    disableAutoFetch: true,
  }).promise;
}

export async function textLayerClass(): Promise<PdfjsModule["TextLayer"]> {
  return (await loadPdfjs()).TextLayer;
}
