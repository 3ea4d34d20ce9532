// The window-wide drop target: files dropped anywhere (but on the document
// research screen, which takes drops itself) start a document research.
import { useEffect, useRef, useState } from "react";

import { dragHasAcceptedFiles, storeDroppedFiles } from "./droppedFiles";
import { useRouterStore } from "../../services/router";

export const DOCUMENT_RESEARCH = "/dashboard/search/document";

export function FileDropZone() {
  const path = useRouterStore((s) => s.path);
  const [visible, setVisible] = useState(false);
  const depth = useRef(0);

  useEffect(() => {
    if (path === DOCUMENT_RESEARCH) return;
    const enter = (e: DragEvent) => {
      if (!dragHasAcceptedFiles(e.dataTransfer)) return;
      e.preventDefault();
      depth.current += 1;
      setVisible(true);
    };
    const leave = () => {
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setVisible(false);
    };
    const over = (e: DragEvent) => e.preventDefault();
    const drop = (e: DragEvent) => {
      depth.current = 0;
      setVisible(false);
      const files = e.dataTransfer?.files;
      if (!files || files.length === 0) return;
      e.preventDefault();
      storeDroppedFiles(Array.from(files));
      useRouterStore.getState().navigate(DOCUMENT_RESEARCH);
    };
    window.addEventListener("dragenter", enter);
    window.addEventListener("dragleave", leave);
    window.addEventListener("dragover", over);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragenter", enter);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("dragover", over);
      window.removeEventListener("drop", drop);
      depth.current = 0;
      setVisible(false);
    };
  }, [path]);

  if (!visible) return null;
  return (
    <div className="pointer-events-none fixed inset-0 z-40 flex items-center justify-center p-4" data-testid="drop-overlay">
      <div className="flex h-full w-full flex-col items-center justify-center gap-2 rounded-2xl border-2 border-dashed border-(--color-accent) bg-(--color-accent-soft)">
        <span aria-hidden className="text-3xl">⇪</span>
        <p className="text-base font-medium">Dosya araştırması başlat</p>
        <p className="text-sm text-(--zelt-label)">PDF, UDF, DOCX ya da görsel · en çok 10 dosya</p>
      </div>
    </div>
  );
}
