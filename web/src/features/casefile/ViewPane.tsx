// The case file's right pane: the open view's title and actions, and its
// content (the petition's HTML, a report, an assessment, a document
// summary, an article of law or a cited decision).
import { Suspense, useEffect, useMemo, useState } from "react";

import "./casefile.css";

import { analyzeCase } from "../../api/client";
import type { CaseAnalysisResult } from "../readers/analysis";
import { CaseAnalysis, ReportContent, FormattedCaseText } from "../readers/lazy";
import { fetchCaseSource, fetchSimilarCases } from "../research/api";
import { downloadCasePdf, downloadCaseUdf, downloadReportPdf, downloadReportUdf } from "../research/exports";
import { CaseSourceButton } from "../research/widgets/CaseSourceButton";
import { officialSourceUrl } from "../research/widgets/rules";
import { ExportButtons } from "../readers/ExportButtons";
import { FavoriteCaseButton } from "../readers/FavoriteCaseButton";
import { ReportRating } from "../research/report/ReportRating";
import { petitionMarkdownToHtml } from "../petition/markdown";
import { articleName, caseCitation, hasReport, list, obj, text, topicsOf, viewTitle, type View } from "./model";

type Rec = Record<string, unknown>;

const Empty = ({ children }: { children: string }) => <p className="text-sm text-(--zelt-label)">{children}</p>;

// The key a decision's analysis is kept under in the file's caseAnalyses.
export const analysisKey = (item: Rec) => `${text(item.daire) || text(item.court)}_${text(String(item.esas_no ?? ""))}`;

export type SaveAnalysis = (key: string, analysis: unknown) => void;

function CaseView({ item, collection, highlight, open, stored, onSave }: { item: Rec; collection: string; highlight?: string; open: (v: View) => void; stored: unknown; onSave: SaveAnalysis }) {
  const id = text(String(item.id ?? item.point_id ?? ""));
  const [tab, setTab] = useState<"metin" | "analiz">("metin");
  const [analysis, setAnalysis] = useState<{ data: unknown; busy: boolean }>({ data: stored ?? null, busy: false });
  const [body, setBody] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [similar, setSimilar] = useState<Rec[] | null | "loading" | "error">(null);
  useEffect(() => {
    let live = true;
    fetchCaseSource(id, collection).then(
      (r) => live && setBody(text(r.text) || text(r.content)),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [id, collection]);
  // A regulator's decision carries its own page; a court's is found on the
  // case-law portal by its id.
  const source = text(item.source_url) || officialSourceUrl(collection, item.id ?? item.point_id);
  const exportArgs = {
    daire: text(item.daire) || text(item.court),
    esas_no: text(String(item.esas_no ?? "")),
    karar_no: text(String(item.karar_no ?? "")),
    tarih: text(String(item.tarih ?? "")),
    sonuc: text(item.sonuc) || undefined,
    dava_adi: text(item.dava_adi) || undefined,
    text: body ?? "",
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(caseCitation(item));
      window.alert("Kopyalandı");
    } catch {
      window.alert("Künye kopyalanamadı.");
    }
  };
  return (
    <div className="flex flex-col gap-3">
      {/* On a narrow pane the row wraps between its buttons, never inside a label. */}
      <div className="flex flex-wrap items-center gap-2 text-xs *:shrink-0" data-case-actions>
        <button type="button" className="rounded border border-(--color-border) px-2 py-1" onClick={() => void copy()}>
          Künye
        </button>
        <button
          type="button"
          className="rounded border border-(--color-border) px-2 py-1"
          onClick={() => {
            setSimilar("loading");
            fetchSimilarCases(id, collection, 12).then(
              (r) => setSimilar(r.results as unknown as Rec[]),
              () => setSimilar("error"),
            );
          }}
        >
          Benzer kararları getir
        </button>
        <CaseSourceButton sourceUrl={source} />
        {id && (
          <FavoriteCaseButton
            size="sm"
            caseData={{ qdrantId: id, collection, daire: exportArgs.daire, esas_no: exportArgs.esas_no, karar_no: exportArgs.karar_no, tarih: exportArgs.tarih }}
          />
        )}
        <ExportButtons disabled={!body} iconSize={14} buttonClassName="rounded border border-(--color-border) px-2 py-1" onPdf={() => void downloadCasePdf(exportArgs)} onUdf={() => void downloadCaseUdf(exportArgs)} />
      </div>
      {similar === "loading" && <Empty>Benzer kararlar aranıyor…</Empty>}
      {similar === "error" && <Empty>Benzer kararlar getirilemedi.</Empty>}
      {Array.isArray(similar) &&
        (similar.length === 0 ? (
          <Empty>Benzer karar bulunamadı.</Empty>
        ) : (
          <div className="text-sm">
            <div className="text-[11px] tracking-wide text-(--zelt-label)">BENZER KARARLAR · {similar.length}</div>
            <ul className="list-none p-0">
              {similar.map((s, i) => (
                <li key={i}>
                  <button type="button" className="text-left text-(--color-accent)" onClick={() => open({ kind: "case", item: s, collection })}>
                    {caseCitation(s)}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        ))}
      <div role="tablist" className="flex gap-1 text-sm">
        {(
          [
            ["metin", "Karar metni"],
            ["analiz", "AI ile incele"],
          ] as const
        ).map(([k, label]) => (
          <button key={k} type="button" role="tab" aria-selected={tab === k} className={`rounded px-2 py-1 ${tab === k ? "bg-(--zelt-tile) font-medium" : ""}`} onClick={() => setTab(k)}>
            {label}
          </button>
        ))}
      </div>
      {tab === "analiz" ? (
        analysis.busy ? (
          <Empty>Analiz ediliyor…</Empty>
        ) : (
          <Suspense fallback={<Empty>Yükleniyor…</Empty>}>
            {analysis.data && typeof analysis.data === "object" && "error" in analysis.data ? (
              <Empty>{String((analysis.data as Rec).error)}</Empty>
            ) : (
              <CaseAnalysis
                data={(analysis.data as CaseAnalysisResult | null) ?? null}
                onAnalyze={() => {
                  if (!body) return;
                  setAnalysis({ data: null, busy: true });
                  analyzeCase(body, { collection, daire: text(item.daire), esas_no: text(String(item.esas_no ?? "")), point_id: id }).then(
                    (r) => {
                      setAnalysis({ data: r, busy: false });
                      onSave(analysisKey(item), r);
                    },
                    () => setAnalysis({ data: { error: "Karar analizi yapılamadı." }, busy: false }),
                  );
                }}
              />
            )}
          </Suspense>
        )
      ) : failed ? (
        <Empty>Karar metni getirilemedi.</Empty>
      ) : body === null ? (
        <Empty>Yükleniyor…</Empty>
      ) : (
        <FormattedCaseText text={body} highlight={highlight} collection={collection} />
      )}
    </div>
  );
}

// A report's decision sources in citation order, each with the collection
// its topic searched (a decision's text is fetched from there).
export interface CitedSource {
  item: Rec;
  collection: string;
}

const sourcesOfTopic = (t: Rec): CitedSource[] => list(t.reportSources).map((s) => ({ item: obj(s), collection: text(t.koleksiyon) || "ceza" }));

export function ViewContent({ rec, view, open, onSaveAnalysis }: { rec: Rec; view: View; open: (v: View) => void; onSaveAnalysis: SaveAnalysis }) {
  // Built once per record snapshot, so a report is not rendered again when
  // only the screen around it changes.
  const topics = useMemo(() => topicsOf(rec), [rec]);
  const topicSources = useMemo(() => topics.map(sourcesOfTopic), [topics]);
  // The synthesis cites all topics' sources, numbered in topic order.
  const allSources = useMemo(() => topicSources.flat(), [topicSources]);
  // A marker's zero-based source opens that decision with its passage marked.
  const citeFrom = (sources: CitedSource[]) => (index: number, passage: string) => {
    const s = sources[index];
    if (s) open({ kind: "case", item: s.item, collection: s.collection, highlight: passage.trim() || undefined });
  };
  switch (view.kind) {
    case "petition": {
      const p = text(rec.petitionText);
      if (!p) return <Empty>Bu dosya için dilekçe taslağı bulunmuyor.</Empty>;
      // The converter escapes everything of the service's text; only its
      // own tags reach the page.
      return <div className="petition-html font-serif" data-petition-html dangerouslySetInnerHTML={{ __html: petitionMarkdownToHtml(p) }} />;
    }
    case "talep":
      return (
        <div className="text-sm">
          <div className="text-[11px] tracking-wide text-(--zelt-label)">Dosyayı açarken yazdığınız metin</div>
          <p className="whitespace-pre-wrap">{text(rec.userIntent)}</p>
        </div>
      );
    case "madde": {
      const m = list(rec.madde_metinleri)[view.index ?? -1];
      if (!m) return <Empty>Madde bulunamadı.</Empty>;
      const a = obj(m);
      return (
        <div className="flex flex-col gap-2 text-sm">
          <div className="text-(--zelt-label)">{text(a.kanun_adi)}</div>
          <div className="font-medium">
            {articleName(a)} {a.mulga === true && <span className="text-red-700">Mülga</span>}
          </div>
          {text(a.gerekce) && <div className="text-xs text-(--zelt-label)">{text(a.gerekce)}</div>}
          {list(a.alt_maddeler).length > 0 && (
            <p className="text-xs">
              m.{text(String(a.madde_no ?? ""))} yalnızca başlık maddesi; aşağıdaki metin {list(a.alt_maddeler).map(String).join(", ")} içeriğidir.
            </p>
          )}
          {text(a.text) ? <p className="whitespace-pre-wrap">{text(a.text)}</p> : <Empty>Madde metni kayıtlı değil.</Empty>}
        </div>
      );
    }
    case "case":
      return (
        <CaseView
          key={JSON.stringify(view.item)}
          item={view.item ?? {}}
          collection={view.collection ?? "ceza"}
          highlight={view.highlight}
          open={open}
          stored={obj(rec.caseAnalyses)[analysisKey(view.item ?? {})]}
          onSave={onSaveAnalysis}
        />
      );
    case "belge": {
      const s = obj(list(rec.belge_ozetleri)[view.index ?? -1]);
      return text(s.ozet) ? <ReportBody content={text(s.ozet)} /> : <Empty>İçerik bulunamadı.</Empty>;
    }
    case "konu": {
      const t = topics[view.index ?? -1];
      if (!t || !hasReport(t)) return <Empty>İçerik bulunamadı.</Empty>;
      const sources = topicSources[view.index ?? -1];
      return <ReportBody content={text(t.reportAnswer)} sources={sources} variant={t.reportEngine === "ileri" ? "ileri" : "standart"} onCite={citeFrom(sources)} />;
    }
    case "sentez": {
      const s = text(rec.synthesisReport).replace(/^\s*#+\s*Sentez Raporu\s*\n/i, "");
      if (!s) return <Empty>İçerik bulunamadı.</Empty>;
      const researched = topics.filter(hasReport);
      return (
        <div className="flex flex-col gap-2">
          <div className="text-[11px] tracking-wide text-(--zelt-label)">ANA ÇIKTI</div>
          <h2 className="font-serif text-xl">Sentez Raporu</h2>
          <div className="text-xs text-(--zelt-label)">
            {researched.length} konu birleştirildi · {researched.reduce((n, t) => n + list(t.reportSources).length, 0)} karar tarandı
          </div>
          <ReportBody content={s} sources={allSources} onCite={citeFrom(allSources)} />
        </div>
      );
    }
    case "izahat": {
      const s = text(rec.izahat);
      if (!s) return <Empty>İçerik bulunamadı.</Empty>;
      const questions = list(rec.tartisma_sorulari).map(String);
      return (
        <div className="flex flex-col gap-2">
          <p className="rounded-lg bg-amber-50 px-3 py-2 text-xs text-amber-900">Bu ön değerlendirme içtihat araştırmasından önce yazıldı; sentez raporu ile çelişirse sentez esas alınır.</p>
          <ReportBody content={s} />
          {questions.length > 0 && (
            <div>
              <div className="text-[11px] tracking-wide text-(--zelt-label)">TARTIŞILABİLECEK SORULAR</div>
              <ul>
                {questions.map((q, i) => (
                  <li key={i} className="text-sm">
                    {q}
                  </li>
                ))}
              </ul>
            </div>
          )}
        </div>
      );
    }
  }
}

function ReportBody({ content, sources, variant, onCite }: { content: string; sources?: CitedSource[]; variant?: "standart" | "ileri"; onCite?: (index: number, passage: string) => void }) {
  // The renderer matches case numbers against the decisions themselves.
  const items = useMemo(() => sources?.map((s) => s.item), [sources]);
  return (
    <Suspense fallback={<Empty>Yükleniyor…</Empty>}>
      <ReportContent content={content} sources={items} variant={variant} onCitationClick={onCite} />
    </Suspense>
  );
}

export function ViewExports({ rec, view, id }: { rec: Rec; view: View; id: string }) {
  const title = viewTitle(rec, view);
  const query = text(rec.userIntent);
  const content = view.kind === "sentez" ? text(rec.synthesisReport) : view.kind === "izahat" ? text(rec.izahat) : view.kind === "konu" ? text(topicsOf(rec)[view.index ?? -1]?.reportAnswer) : "";
  if (!content) return null;
  const args = { title, query, content, reportType: "report" };
  return (
    <div className="flex items-center gap-1 text-xs">
      {view.kind === "sentez" && <ReportRating reportType="document" reportId={id} query={query || text(rec.title) || "Dosya"} />}
      <button type="button" className="rounded border border-(--color-border) px-2 py-1" onClick={() => void downloadReportPdf(args)}>
        PDF
      </button>
      <button type="button" className="rounded border border-(--color-border) px-2 py-1" onClick={() => void downloadReportUdf(args)}>
        UDF
      </button>
    </div>
  );
}
