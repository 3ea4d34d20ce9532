// "Karar Listele" (/dashboard/search/decision): the form, the progress view
// while the list job runs, and the results with statistics, paging by 50,
// the decision detail and the similar-decision lists.
import { Suspense, useEffect, useMemo, useState } from "react";

import { useAppRouter, useQueryParams } from "../../../services/router";
import { fetchSimilarCases } from "../api";
import { toDecisionItem, type DecisionItem } from "../items";
import { ReportOpeningSkeleton } from "../pickers/CollectionPicker";
import { ProcessingView, timedSteps, useNow } from "../processing";
import { useDecisionSearchStore } from "../stores";
import { ResultsList } from "../widgets/ResultsList";
import { StatsPanel, type ResultFilters } from "../widgets/StatsPanel";
import { DecisionDetail, runAnalysis, type Analysis } from "./DecisionDetail";
import { DecisionForm } from "./DecisionForm";
import { decisionKey, filterResults } from "./decisionText";

export const PAGE = 50;
const STEPS = [
  { id: "query_expansion", title: "Sorgu analiz ediliyor" },
  { id: "search", title: "Kararlar aranıyor" },
  { id: "rerank", title: "Sonuçlar sıralanıyor" },
];

function Progress() {
  const s = useDecisionSearchStore();
  const now = useNow(true);
  return (
    <Suspense fallback={<ReportOpeningSkeleton label="Yükleniyor…" />}>
      <ProcessingView
        title="Karar Araştırması"
        description={
          <>
            <b>velorin</b> milyonlarca mahkeme kararı arasından sorgunuza en uygun olanları bulur, her birini okur, alakasına göre sıralar ve sunar.
          </>
        }
        steps={timedSteps(STEPS, s._searchStartedAt, now, 1500, false)}
        onCancel={s.cancelSearch}
      />
    </Suspense>
  );
}

export function DecisionScreen() {
  const store = useDecisionSearchStore();
  const router = useAppRouter();
  const params = useQueryParams();
  const jobId = params.get("jobId");
  const [selected, setSelected] = useState<DecisionItem | null>(null);
  const [filters, setFilters] = useState<ResultFilters>({});
  const [pageSize, setPageSize] = useState(PAGE);
  const [analyses, setAnalyses] = useState<Record<string, Analysis>>({});
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const [formKey, setFormKey] = useState(0);

  useEffect(() => {
    if (jobId) void useDecisionSearchStore.getState().openJob(jobId);
  }, [jobId]);
  const clearView = () => {
    setSelected(null);
    setAnalyses({});
    setFilters({});
    setPageSize(PAGE);
  };
  // A new job shows from its first page with nothing selected.
  useEffect(clearView, [store._jobId]);

  const collection = store.collections[0] ?? "ceza";
  const shown = useMemo(() => filterResults(store.results, filters), [store.results, filters]);

  if (store._openingJobId) return <ReportOpeningSkeleton label="Sonuçlar açılıyor…" />;
  if (store.status === "processing") return <Progress />;
  if (!(store.status === "completed" && store.results.length > 0))
    return (
      <DecisionForm
        key={formKey}
        onStart={clearView}
        onFound={(results, query, court) => {
          store.setLookupResults(query, [court], results);
          setAnalyses({});
          setFilters({});
          setPageSize(PAGE);
          setSelected(results.length === 1 ? toDecisionItem(results[0], true) : null);
        }}
      />
    );

  const back = () => {
    router.replace("/dashboard/search/decision");
    store.reset();
    clearView();
    setFormKey((k) => k + 1);
  };
  const similar = async (item: DecisionItem) => {
    const col = item.source_collection || collection;
    try {
      const { results } = await fetchSimilarCases(item.id_str || item.id, col, 20);
      if (results.length === 0) return;
      useDecisionSearchStore.getState().setLookupResults(`${item.daire} ${item.esas_no} ile benzer kararlar`, [col], results);
      clearView();
    } catch (e) {
      console.error("Similar cases error:", e);
    }
  };
  const analyse = async (item: DecisionItem, text: string) => {
    const key = decisionKey(item);
    setBusy((b) => ({ ...b, [key]: true }));
    const result = await runAnalysis(text, item, item.source_collection || collection);
    setAnalyses((a) => ({ ...a, [key]: result }));
    setBusy((b) => ({ ...b, [key]: false }));
  };
  const similarList = store._isLookup && store.query.includes("benzer kararlar");
  const statsShown = !selected && !store._isLookup;
  const listWidth = selected ? (store._isLookup ? "lg:w-[280px]" : "lg:w-[calc(100%-750px)]") : "flex-1";
  return (
    <section className="flex h-full min-h-0 flex-col" data-decision-results>
      <header className="flex items-center gap-3 border-b border-(--color-border) px-4 py-3">
        <button type="button" aria-label="Geri" onClick={back}>
          ←
        </button>
        <h1 className="min-w-0 flex-1 truncate font-serif text-lg">{store.query}</h1>
        <span className="text-sm text-(--zelt-label)">{store.totalFound} sonuç</span>
      </header>
      <div className="flex min-h-0 flex-1">
        {statsShown && (
          <div className="hidden w-[180px] shrink-0 overflow-y-auto border-r border-(--color-border) p-3 lg:block">
            <StatsPanel results={store.results} totalCount={store.totalFound} filters={filters} onFilterChange={(f) => (setFilters(f), setPageSize(PAGE))} collection={collection} />
          </div>
        )}
        <div className={`min-h-0 overflow-y-auto ${selected ? `hidden lg:block ${listWidth} shrink-0` : "flex-1"}`} data-results-scroll>
          {similarList && (
            <div className="border-b border-(--color-border) px-3 py-2 text-sm">
              {store._previousState ? (
                <button type="button" className="text-(--color-accent)" onClick={() => (store.restorePrevious(), clearView())}>
                  ← Önceki sonuçlara dön
                </button>
              ) : (
                <button type="button" className="text-(--color-accent)" onClick={router.back}>
                  ← Geri dön
                </button>
              )}
            </div>
          )}
          <ResultsList results={shown.slice(0, pageSize)} selectedId={selected?.id} onSelect={setSelected} compact={!!selected} collection={collection} />
          {shown.length > pageSize && (
            <button type="button" className="m-3 rounded-lg border border-(--color-border) px-3 py-1.5 text-sm" onClick={() => setPageSize((n) => n + PAGE)} data-more>
              {shown.length - pageSize} sonuç daha göster
            </button>
          )}
        </div>
        {selected && (
          <DecisionDetail
            item={selected}
            collection={selected.source_collection || collection}
            query={store.query}
            position={store.results.indexOf(selected)}
            total={store.results.length}
            analysis={analyses[decisionKey(selected)]}
            analysing={!!busy[decisionKey(selected)]}
            onAnalyse={(text) => void analyse(selected, text)}
            onSimilar={() => void similar(selected)}
            onClose={() => setSelected(null)}
          />
        )}
      </div>
    </section>
  );
}

export default DecisionScreen;
