// The archive's views of decision lists, doctrine reports and sentence
// calculations.
import { Suspense, useMemo, useState } from "react";

import { resolveJournalUrl } from "../readers/journalUrl";
import { ReportContent } from "../readers/lazy";
import { AppLink } from "../shell/AppLink";
import { useDecisionPane } from "../research/analysis/useDecisionPane";
import { DecisionDetail, type Analysis } from "../research/decision/DecisionDetail";
import { filterResults } from "../research/decision/decisionText";
import { downloadReportPdf } from "../research/exports";
import { ReportOpeningSkeleton } from "../research/pickers/CollectionPicker";
import { ProjectPicker } from "../research/pickers/ProjectPicker";
import { ResultsList } from "../research/widgets/ResultsList";
import { StatsPanel, type ResultFilters } from "../research/widgets/StatsPanel";
import { archiveReading, parseInfaz, relativeTime } from "./records";
import type { RecordViewProps } from "./RecordView";

type Rec = Record<string, unknown>;
const PAGE = 50;
const s = (v: unknown) => (typeof v === "string" ? v : "");

export const BackButton = ({ onBack }: { onBack: () => void }) => (
  <button type="button" aria-label="Geri" onClick={onBack}>
    ←
  </button>
);

function Report({ text, articles }: { text: string; articles?: Rec[] }) {
  return (
    <Suspense fallback={<ReportOpeningSkeleton />}>
      <ReportContent content={text} articles={articles} />
    </Suspense>
  );
}

export function DecisionListRecord({ record, onBack, onUpdate }: RecordViewProps) {
  const pane = useDecisionPane({ stored: record.caseAnalyses as Record<string, Analysis>, save: (all) => onUpdate({ caseAnalyses: all }) });
  const [filters, setFilters] = useState<ResultFilters>({});
  const [pageSize, setPageSize] = useState(PAGE);
  // Stored rows carry no text: the pane fetches it.
  const items = useMemo(() => record.sources.map((d) => ({ ...d, text: "" })), [record.sources]);
  const shown = useMemo(() => filterResults(items, filters), [items, filters]);
  const collection = record.collection || "ceza";
  const sel = pane.selected;
  return (
    <section className="flex h-full min-h-0 flex-col" data-record-view="decision-search">
      <header className="flex flex-wrap items-center gap-3 border-b border-(--color-border) px-4 py-3">
        <BackButton onBack={onBack} />
        <h1 className="min-w-0 flex-1 truncate font-serif text-lg">{record.query}</h1>
        <ProjectPicker compact value={record.projectId} onChange={(projectId) => void onUpdate({ projectId }).catch((e) => console.error(e))} />
        <span className="text-sm text-(--zelt-label)">{record.resultCount} karar</span>
      </header>
      <div className="flex min-h-0 flex-1">
        {!sel && (
          <div className="hidden w-[180px] shrink-0 overflow-y-auto border-r border-(--color-border) p-3 lg:block">
            <StatsPanel results={items} totalCount={items.length} filters={filters} onFilterChange={(f) => (setFilters(f), setPageSize(PAGE))} collection={collection} />
          </div>
        )}
        <div className={`min-h-0 overflow-y-auto ${sel ? "hidden lg:block lg:w-[calc(100%-750px)] shrink-0" : "flex-1"}`} data-results-scroll>
          <ResultsList results={shown.slice(0, pageSize)} selectedId={sel?.item.id} onSelect={(d) => pane.toggle(d, items.indexOf(d))} compact={!!sel} collection={collection} />
          {shown.length > pageSize && (
            <button type="button" className="m-3 rounded-lg border border-(--color-border) px-3 py-1.5 text-sm" onClick={() => setPageSize((n) => n + PAGE)}>
              {shown.length - pageSize} sonuç daha göster
            </button>
          )}
        </div>
        {sel && (
          <DecisionDetail
            item={sel.item}
            collection={sel.item.source_collection || collection}
            query={record.query}
            position={sel.index}
            total={items.length}
            analysis={pane.analysisOf(sel.item)}
            analysing={pane.analysing(sel.item)}
            onAnalyse={(text) => void pane.analyse(sel.item, text, sel.item.source_collection || collection)}
            onSimilar={() => void pane.similar(sel.item, sel.item.source_collection || collection)}
            onClose={pane.close}
            similarBusy={pane.similarBusy}
          />
        )}
      </div>
    </section>
  );
}

export function ArticleRecord({ record, onBack }: RecordViewProps) {
  const reading = useMemo(() => archiveReading(record.resultContent), [record.resultContent]);
  return (
    <section className="flex h-full min-h-0 flex-col" data-record-view="article-research">
      <header className="flex flex-wrap items-center gap-2 border-b border-(--color-border) px-4 py-3">
        <BackButton onBack={onBack} />
        <h1 className="min-w-0 flex-1 truncate font-serif text-lg italic">{record.query}</h1>
        <AppLink href="/dashboard/search/article" className="text-xs text-(--color-accent)">
          Yeni Tarama
        </AppLink>
      </header>
      <div className="flex min-h-0 flex-1 flex-col lg:flex-row">
        <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4" data-report-scroll>
          <Report text={record.resultContent} articles={record.articles} />
        </div>
        <aside className="flex flex-col gap-4 overflow-y-auto border-l border-(--color-border) p-4 text-xs lg:w-[320px] lg:shrink-0">
          <section>
            <h3 className="mb-2 text-sm font-medium">Kullanılan Kaynaklar ({record.articles.length})</h3>
            <ol className="flex list-none flex-col gap-1.5">
              {record.articles.map((a, i) => {
                const href = resolveJournalUrl(s(a.pdf_url));
                return (
                  <li key={i}>
                    [{i + 1}]{" "}
                    <a href={/^https?:\/\//i.test(href) ? href : undefined} target="_blank" rel="noopener noreferrer" className="text-(--color-accent)">
                      {s(a.title) || "Eser"}
                    </a>
                  </li>
                );
              })}
            </ol>
          </section>
          {reading.length > 0 && (
            <section>
              <h3 className="mb-2 text-sm font-medium">Ek Okuma Önerileri</h3>
              <ul className="flex list-none flex-col gap-1.5">
                {reading.map((r, i) => (
                  <li key={i}>
                    {r.citation}
                    {r.note && <div className="text-(--zelt-label)">{r.note}</div>}
                  </li>
                ))}
              </ul>
            </section>
          )}
        </aside>
      </div>
    </section>
  );
}

export function InfazRecord({ record, onBack }: RecordViewProps) {
  const result = useMemo(() => parseInfaz(record.resultContent), [record.resultContent]);
  const when = relativeTime(record.createdAt);
  return (
    <section className="flex h-full min-h-0 flex-col" data-record-view="infaz-hesaplama">
      <header className="flex flex-wrap items-center gap-2 border-b border-(--color-border) px-4 py-3">
        <BackButton onBack={onBack} />
        <h1 className="min-w-0 flex-1 truncate font-serif text-lg">{record.query}</h1>
        <span className="text-xs text-(--zelt-label)">{when}</span>
        <button type="button" className="rounded-lg border border-(--color-border) px-2 py-1 text-xs" onClick={() => void downloadReportPdf({ title: "İnfaz Hesaplama", query: record.query, content: record.resultContent, reportType: "infaz_hesaplama", date: when })}>
          PDF
        </button>
        <AppLink href="/dashboard/tools/infaz-hesaplama" className="text-xs text-(--color-accent)">
          Yeni Hesaplama
        </AppLink>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4" data-report-scroll>
        {result.main && (
          <div className="mb-4 rounded-lg border border-(--color-border) p-4" data-infaz-main>
            <div className="text-xs text-(--zelt-label)">{result.main.label}</div>
            <div className="font-serif text-3xl">{result.main.value}</div>
            <dl className="mt-3 grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
              {result.rows.map((r, i) => (
                <div key={i} className="contents">
                  <dt className="text-(--zelt-label)">{r.label}</dt>
                  <dd>{r.value}</dd>
                </div>
              ))}
            </dl>
          </div>
        )}
        <Report text={result.rest} />
      </div>
    </section>
  );
}
