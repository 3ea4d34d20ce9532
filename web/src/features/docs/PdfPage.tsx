// One page of the PDF view: its canvas and text layer, drawn only while the
// page is near the visible area (the caller decides), and the search marks
// laid over the text layer's items.
import { useEffect, useRef } from "react";

import { markedHtml } from "./pageText";
import { textLayerClass, type PDFDocumentProxy } from "./pdfjs";

export interface PdfPageProps {
  doc: PDFDocumentProxy;
  page: number;
  width: number;
  height: number;
  top: number;
  draw: boolean;
  flash: boolean;
  markKey: string;
}

export function PdfPage({ doc, page, width, height, top, draw, flash, markKey }: PdfPageProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  const items = useRef<{ divs: HTMLElement[]; strs: string[] } | null>(null);
  const markRef = useRef(markKey);
  markRef.current = markKey;

  useEffect(() => {
    if (!draw) return;
    let cancelled = false;
    let cancelRender: (() => void) | null = null;
    let cancelText: (() => void) | null = null;
    void (async () => {
      try {
        const p = await doc.getPage(page);
        const TextLayer = await textLayerClass();
        if (cancelled) return;
        const base = p.getViewport({ scale: 1 });
        const viewport = p.getViewport({ scale: width / base.width });
        const canvas = canvasRef.current;
        const text = textRef.current;
        if (!canvas || !text) return;
        const ratio = window.devicePixelRatio || 1;
        canvas.width = Math.floor(viewport.width * ratio);
        canvas.height = Math.floor(viewport.height * ratio);
        const task = p.render({ canvas, viewport, transform: ratio === 1 ? undefined : [ratio, 0, 0, ratio, 0, 0] });
        // The drawing is awaited only after the text layer: a page left
        // before that point rejects it with no one waiting, so the rejection
        // is taken here.
        const drawn = task.promise;
        drawn.catch(() => undefined);
        cancelRender = () => task.cancel();
        text.replaceChildren();
        text.style.setProperty("--total-scale-factor", String(viewport.scale));
        const layer = new TextLayer({ textContentSource: p.streamTextContent(), container: text, viewport });
        cancelText = () => layer.cancel();
        await layer.render();
        if (cancelled) return;
        items.current = { divs: layer.textDivs, strs: layer.textContentItemsStr };
        applyMarks(items.current, markRef.current);
        await drawn;
      } catch (e) {
        // A cancelled render is the normal end of a page scrolled away.
        if (!cancelled && !(e instanceof Error && e.name === "RenderingCancelledException")) console.warn("[zelt] sayfa çizilemedi:", e);
      }
    })();
    return () => {
      cancelled = true;
      cancelRender?.();
      cancelText?.();
      items.current = null;
    };
  }, [doc, page, width, draw]);

  useEffect(() => {
    if (items.current) applyMarks(items.current, markKey);
  }, [markKey]);

  return (
    <div
      className={flash ? "doc-page doc-flash" : "doc-page"}
      data-page={page}
      style={{ top, width, height }}
    >
      {draw && <canvas ref={canvasRef} style={{ width, height }} aria-hidden />}
      {draw && <div ref={textRef} className="textLayer" />}
    </div>
  );
}

function applyMarks(layer: { divs: HTMLElement[]; strs: string[] }, key: string): void {
  layer.divs.forEach((div, i) => {
    const str = layer.strs[i] ?? "";
    if (key) div.innerHTML = markedHtml(str, key);
    else if (div.firstElementChild) div.textContent = str;
  });
}
