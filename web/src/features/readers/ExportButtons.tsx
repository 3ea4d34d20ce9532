// The download menu of decision and report views, and the export row of a
// case analysis.
import { useRef, useState } from "react";

import type { CaseAnalysisResult } from "./analysis";
import { downloadAnalysisPdf, downloadAnalysisUdf } from "./exports";
import { useOutsidePress } from "../../ui/useOutsidePress";

export interface ExportButtonsProps {
  onPdf: () => void;
  onUdf: () => void;
  disabled?: boolean;
  iconSize?: number;
  buttonClassName?: string;
}

function DownloadIcon({ size }: { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path d="M12 3v12m0 0l-5-5m5 5l5-5M4 21h16" />
    </svg>
  );
}

export function ExportButtons({ onPdf, onUdf, disabled = false, iconSize = 18, buttonClassName }: ExportButtonsProps) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePress(ref, open, () => setOpen(false));
  return (
    <div ref={ref} className="export-buttons">
      <button type="button" title="İndir" disabled={disabled} className={buttonClassName ?? "icon-button muted"} onClick={() => setOpen((o) => !o)}>
        <DownloadIcon size={iconSize} />
      </button>
      {open && (
        <div className="export-menu" role="menu">
          <button type="button" role="menuitem" onClick={() => (setOpen(false), onPdf())}>
            <DownloadIcon size={14} /> PDF
          </button>
          <hr />
          <button type="button" role="menuitem" onClick={() => (setOpen(false), onUdf())}>
            UDF <span className="muted">(UYAP)</span>
          </button>
        </div>
      )}
    </div>
  );
}

export interface CaseMeta {
  daire?: string;
  esas_no?: string;
  karar_no?: string;
  tarih?: string;
}

export function CaseAnalysisExport({ caseMeta, data }: { caseMeta: CaseMeta; data: CaseAnalysisResult }) {
  const [busy, setBusy] = useState(false);
  const run = (fn: typeof downloadAnalysisPdf) => () => {
    setBusy(true);
    void fn({ ...caseMeta, data }).finally(() => setBusy(false));
  };
  return (
    <div className="case-analysis-export">
      <ExportButtons onPdf={run(downloadAnalysisPdf)} onUdf={run(downloadAnalysisUdf)} disabled={busy} iconSize={14} buttonClassName="pill-button" />
    </div>
  );
}
