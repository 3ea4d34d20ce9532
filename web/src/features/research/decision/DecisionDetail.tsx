// One decision opened from the list: its title and links, chips (date,
// outcome, violations, similar decisions, citation copies, feedback), and the
// "Metin" / "İncele" tabs.
import { Suspense, useEffect, useRef, useState } from "react";

import { ExportButtons } from "../../readers/ExportButtons";
import { CaseAnalysis, FormattedCaseText } from "../../readers/lazy";
import type { FormattedCaseTextHandle } from "../../readers/FormattedCaseText";
import type { CaseAnalysisResult } from "../../readers/analysis";
import { analyzeCase } from "../../../api/client";
import { fetchCaseSource } from "../api";
import { downloadCasePdf, downloadCaseUdf } from "../exports";
import type { DecisionItem } from "../items";
import { CaseFeedback } from "../widgets/CaseFeedback";
import { CaseSourceButton } from "../widgets/CaseSourceButton";
import { officialSourceUrl, outcomeKey, shouldShowSonuc } from "../widgets/rules";
import { courtOf, decisionCitation } from "./decisionText";

export type Analysis = CaseAnalysisResult | { error: string };

function CopyChip({ label, text, title }: { label: string; text: string; title?: string }) {
  const [done, setDone] = useState(false);
  return (
    <button type="button" title={title} className="rounded-full border border-(--color-border) px-2 py-0.5" onClick={() => void navigator.clipboard?.writeText(text).then(() => (setDone(true), setTimeout(() => setDone(false), 2000)))}>
      {done ? "Kopyalandı" : label}
    </button>
  );
}

export interface DecisionDetailProps {
  item: DecisionItem;
  collection: string;
  query: string;
  position: number;
  total: number;
  analysis: Analysis | undefined;
  analysing: boolean;
  onAnalyse: (text: string) => void;
  onSimilar: () => void;
  onClose: () => void;
  // The case-law and comparative screens' differences: the header's court
  // line, a group badge, the cited passage to highlight, the feedback's
  // search type, the text shown when the decision's text cannot be fetched,
  // and their own invitation to analyse.
  heading?: string;
  badge?: string;
  highlight?: string;
  searchType?: string;
  textFailure?: string;
  inviteLabel?: string;
  similarBusy?: boolean;
}

export function DecisionDetail(props: DecisionDetailProps) {
  const { item, collection, query, position, total, analysis, analysing, onAnalyse, onSimilar, onClose, highlight, searchType = "decision", textFailure, inviteLabel, similarBusy } = props;
  const [tab, setTab] = useState<"metin" | "incele">("metin");
  const [text, setText] = useState(item.text);
  const [loading, setLoading] = useState(false);
  const [textError, setTextError] = useState("");
  const viewer = useRef<FormattedCaseTextHandle>(null);
  useEffect(() => {
    setTab("metin");
    setText(item.text);
    setTextError("");
    if (item.text) return;
    let live = true;
    setLoading(true);
    fetchCaseSource(item.id_str || item.id, collection)
      .then((d) => live && setText(typeof d.text === "string" ? d.text : ""))
      .catch((e) => live && setTextError(e instanceof Error ? e.message : "Karar metni alınamadı"))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [item, collection]);
  const lower = outcomeKey(item.sonuc);
  const tone = lower.includes("onama") ? "bg-emerald-100 text-emerald-800" : lower.includes("bozma") ? "bg-rose-100 text-rose-800" : "bg-neutral-100 text-neutral-700";
  const title = item.kurum ? item.baslik || item.karar_no : `${item.daire} ${item.esas_no}${item.karar_no ? ` / ${item.karar_no}` : ""}`;
  const source = item.kurum ? item.source_url : officialSourceUrl(collection, item.id);
  const citation = decisionCitation(item, collection);
  const exportArgs = { ...item, text };
  const ihlal = item.ihlal ? item.ihlal.split(";").map((s) => s.trim()).filter(Boolean).slice(0, 4) : [];
  return (
    <article className="flex min-h-0 flex-1 flex-col" data-decision-detail>
      <header className="flex flex-wrap items-center gap-2 border-b border-(--color-border) px-4 py-3">
        <button type="button" className="text-sm lg:hidden" onClick={onClose}>
          ← Listeye dön
        </button>
        <div className="min-w-0 flex-1">
          <div className="text-xs text-(--zelt-label)">
            {props.heading ?? courtOf(collection)}
            {props.badge && <span className="ml-2 rounded bg-(--zelt-tile) px-1.5 py-0.5 text-[10px] font-semibold" data-detail-badge>{props.badge}</span>}
          </div>
          <h2 className="truncate font-serif text-lg">{title}</h2>
        </div>
        <CaseSourceButton sourceUrl={source} />
        <button type="button" className="text-xs" onClick={() => (setTab("metin"), viewer.current?.openSearch())}>
          Metinde ara (Ctrl+F)
        </button>
        <ExportButtons disabled={!text} iconSize={16} onPdf={() => void downloadCasePdf(exportArgs)} onUdf={() => void downloadCaseUdf(exportArgs)} />
        <button type="button" aria-label="Kapat" onClick={onClose}>
          ×
        </button>
      </header>
      <div className="flex flex-wrap items-center gap-1.5 px-4 py-2 text-xs">
        {item.tarih && <span className="rounded-full bg-(--zelt-tile) px-2 py-0.5">{item.tarih}</span>}
        {shouldShowSonuc(item.sonuc, collection) && <span className={`rounded-full px-2 py-0.5 ${tone}`}>{item.sonuc}</span>}
        {ihlal.length > 0 && <span className="rounded-full bg-(--zelt-tile) px-2 py-0.5">İhlal: m. {ihlal.join(", ")}</span>}
        <button type="button" className="rounded-full border border-(--color-border) px-2 py-0.5" onClick={onSimilar} disabled={similarBusy} aria-busy={similarBusy || undefined}>
          {similarBusy ? "…" : ""}Benzer Kararlar
        </button>
        <CopyChip label="Künye Kopyala" text={citation} />
        {item.summary && <CopyChip label="Künye + Özet" title="Künyeyi ve AI özetini birlikte kopyala (dipnot için)" text={`${citation}\n\n${item.summary}`} />}
        <CaseFeedback qdrantId={Number(item.id)} collection={collection} query={query} position={position} totalResults={total} score={item.score} searchType={searchType} esas_no={item.esas_no} karar_no={item.karar_no} daire={item.daire} tarih={item.tarih} />
      </div>
      <div className="flex gap-1 border-b border-(--color-border) px-4" role="tablist">
        {(["metin", "incele"] as const).map((t) => (
          <button key={t} type="button" role="tab" aria-selected={tab === t} className={`px-3 py-1.5 text-sm ${tab === t ? "border-b-2 border-(--color-accent)" : "text-(--zelt-label)"}`} onClick={() => setTab(t)}>
            {t === "metin" ? "Metin" : "İncele"}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3" data-detail-body>
        <Suspense fallback={<div className="text-sm text-(--zelt-label)">Metin yükleniyor...</div>}>
          {tab === "metin" ? (
            loading ? (
              <div className="text-sm text-(--zelt-label)">Metin yükleniyor...</div>
            ) : textError ? (
              <div className="text-sm text-red-600">{textFailure ?? textError}</div>
            ) : (
              <FormattedCaseText ref={viewer} text={text} highlight={highlight} collection={collection} caseMeta={{ ...item, collection }} />
            )
          ) : inviteLabel && !analysis && !analysing ? (
            <div className="flex flex-col items-center gap-2 py-10 text-center" data-analysis-invite>
              <h3 className="font-medium">AI ile Karar İnceleme</h3>
              <p className="text-sm text-(--zelt-label)">Bu kararı yapay zeka ile analiz et</p>
              <button type="button" disabled={!text} className="rounded-lg bg-(--color-btn-primary) px-4 py-2 text-sm text-(--color-btn-primary-text) disabled:opacity-50" onClick={() => onAnalyse(text)}>
                {inviteLabel}
              </button>
            </div>
          ) : (
            <CaseAnalysis data={analysis as CaseAnalysisResult | undefined} isLoading={analysing} caseMeta={item} onAnalyze={text ? () => onAnalyse(text) : undefined} />
          )}
        </Suspense>
      </div>
    </article>
  );
}

export async function runAnalysis(text: string, item: DecisionItem, collection: string): Promise<Analysis> {
  try {
    return (await analyzeCase(text, { collection, daire: item.daire, esas_no: item.esas_no, point_id: parseInt(item.id, 10) })) as CaseAnalysisResult;
  } catch {
    return { error: "Analiz yapılamadı" };
  }
}
