// The service's AI analysis of one decision. Every field is shown as text.
import type { ReactNode } from "react";

import type { CaseAnalysisResult } from "./analysis";
import { CaseAnalysisExport, type CaseMeta } from "./ExportButtons";

export interface CaseAnalysisProps {
  data?: CaseAnalysisResult | null;
  isLoading?: boolean;
  onAnalyze?: () => void;
  caseMeta?: CaseMeta;
}

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const items = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v.filter((x) => x !== null && x !== undefined) as T[]) : []);

function Card({ title, children, className = "" }: { title: string; children: ReactNode; className?: string }) {
  return (
    <section className={`analysis-card ${className}`.trim()}>
      <h4>{title}</h4>
      {children}
    </section>
  );
}

function Outcome({ sonuc }: { sonuc: NonNullable<CaseAnalysisResult["sonuc"]> }) {
  const karar = text(sonuc.karar);
  const lower = karar.toLocaleLowerCase("tr");
  const [tone, icon] = lower.includes("onama") ? ["green", "✓"] : lower.includes("bozma") ? ["red", "✗"] : ["neutral", "⚖"];
  return (
    <div className={`analysis-outcome ${tone}`}>
      <span aria-hidden="true">{icon}</span>
      <div>
        <strong>{karar}</strong>
        {text(sonuc.gerekce) && <p>{text(sonuc.gerekce)}</p>}
      </div>
    </div>
  );
}

export function CaseAnalysis({ data, isLoading = false, onAnalyze, caseMeta }: CaseAnalysisProps) {
  if (isLoading) {
    return (
      <div className="analysis-loading">
        <span className="spinner" aria-hidden="true" /> Analiz ediliyor...
      </div>
    );
  }
  if (!data) {
    return (
      <div className="analysis-start">
        <div className="analysis-tile" aria-hidden="true">⚖</div>
        <h3>AI İncelemesi</h3>
        <p>Bu kararın detaylı AI analizini başlatmak için aşağıdaki butona tıklayın.</p>
        {onAnalyze && (
          <button type="button" className="primary-button" onClick={onAnalyze}>
            İncelemeyi Başlat
          </button>
        )}
      </div>
    );
  }
  if (data.error) return <div className="analysis-error">{text(data.error)}</div>;

  const suclar = items<{ madde?: string; aciklama?: string }>(data.suclar);
  const kronoloji = items<{ tarih?: string; olay?: string }>(data.kronoloji);
  const kritik = items<string>(data.kritik_noktalar);
  return (
    <div className="case-analysis">
      {caseMeta && <CaseAnalysisExport caseMeta={caseMeta} data={data} />}
      {data.sonuc && typeof data.sonuc === "object" && <Outcome sonuc={data.sonuc} />}
      {text(data.ozet) && <Card title="Özet"><p>{text(data.ozet)}</p></Card>}
      {text(data.sachverhalt) && <Card title="Olay"><p>{text(data.sachverhalt)}</p></Card>}
      {suclar.length > 0 && (
        <Card title="Suçlar & Maddeler">
          {suclar.map((s, i) => (
            <span key={i} className="analysis-chip">
              <span className="accent">{text(s.madde)}</span>
              {text(s.aciklama) && ` - ${text(s.aciklama)}`}
            </span>
          ))}
        </Card>
      )}
      {kronoloji.length > 0 && (
        <Card title="Kronoloji">
          <ol className="analysis-timeline">
            {kronoloji.map((k, i) => (
              <li key={i}>
                <small>{text(k.tarih)}</small>
                <div>{text(k.olay)}</div>
              </li>
            ))}
          </ol>
        </Card>
      )}
      {kritik.length > 0 && (
        <Card title="Kritik Noktalar">
          <ol className="analysis-points">
            {kritik.map((k, i) => (
              <li key={i}>
                <span className="analysis-point-no">{i + 1}</span>
                {text(k)}
              </li>
            ))}
          </ol>
        </Card>
      )}
      {text(data.onemli_alinti) && (
        <Card title="Önemli Alıntı" className="quote">
          <blockquote>“{text(data.onemli_alinti)}”</blockquote>
        </Card>
      )}
      {data.karsi_oy?.var_mi === true && text(data.karsi_oy.ozet) && (
        <Card title="Karşı Oy" className="amber">
          <p>⚠ {text(data.karsi_oy.ozet)}</p>
        </Card>
      )}
    </div>
  );
}
