// One decision in the preview pane: its text and, on request, its AI analysis.
import { useCallback, useEffect, useRef, useState } from "react";

import type { CaseAnalysisResult } from "./analysis";
import { CaseAnalysis } from "./CaseAnalysis";
import { courtLabel } from "./courtLabels";
import { FavoriteCaseButton } from "./FavoriteCaseButton";
import { FormattedCaseText } from "./FormattedCaseText";
import { readersPorts } from "./ports";

export interface CaseDetailPreviewProps {
  daire?: string;
  esas_no?: string;
  karar_no?: string;
  tarih?: string;
  content?: string;
  point_id?: string | number;
  collection?: string;
  highlight?: string;
}

export function CaseDetailPreview({ daire, esas_no, karar_no, tarih, content, point_id, collection, highlight }: CaseDetailPreviewProps) {
  const [tab, setTab] = useState<"metin" | "analiz">("metin");
  const [analysis, setAnalysis] = useState<CaseAnalysisResult | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [copied, setCopied] = useState(false);
  const running = useRef(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);

  const citation = courtLabel({ daire, esas_no, karar_no, tarih, collection });

  const analyze = useCallback(async () => {
    if (!content || running.current || analysis) return;
    running.current = true;
    setLoading(true);
    setError("");
    try {
      const result = await readersPorts.analyzeCase(content, { collection: collection ?? "", daire: daire ?? "", esas_no: esas_no ?? "", point_id });
      if (alive.current) setAnalysis(result);
    } catch (e) {
      if (alive.current) setError((e instanceof Error && e.message) || "Analiz başarısız");
    } finally {
      running.current = false;
      if (alive.current) setLoading(false);
    }
  }, [content, analysis, collection, daire, esas_no, point_id]);

  const copyCitation = () => {
    navigator.clipboard?.writeText(citation).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  return (
    <div className="case-detail">
      <div className="case-detail-toolbar">
        <div role="tablist">
          <button type="button" role="tab" aria-selected={tab === "metin"} onClick={() => setTab("metin")}>
            Metin
          </button>
          <button type="button" role="tab" aria-selected={tab === "analiz"} disabled={!content} onClick={() => setTab("analiz")}>
            AI Analiz
          </button>
        </div>
        <button type="button" className="citation-button" title={citation} onClick={copyCitation}>
          {copied ? "✓ Kopyalandı" : "Künye"}
        </button>
        {point_id !== undefined && point_id !== null && point_id !== "" && collection && (
          <FavoriteCaseButton
            size="sm"
            caseData={{ qdrantId: String(point_id), collection, daire: daire ?? "", esas_no: esas_no ?? "", karar_no, tarih }}
          />
        )}
      </div>
      <div className="case-detail-body" data-testid="case-detail-body">
        {tab === "metin" ? (
          content ? (
            <FormattedCaseText text={content} highlight={highlight} collection={collection} caseMeta={{ daire, esas_no, karar_no, tarih }} />
          ) : (
            <div className="muted">Karar metni yok.</div>
          )
        ) : error ? (
          <div className="analysis-failed">
            <p>{error}</p>
            <button
              type="button"
              onClick={() => {
                setError("");
                void analyze();
              }}
            >
              Tekrar dene
            </button>
          </div>
        ) : (
          <CaseAnalysis data={analysis} isLoading={loading} onAnalyze={() => void analyze()} caseMeta={{ daire: daire ?? "", esas_no: esas_no ?? "", karar_no, tarih }} />
        )}
      </div>
    </div>
  );
}
