// "Karşılaştırmalı Hukuk" (/dashboard/search/comparative): a Turkish
// question answered from German, Swiss or United States decisions; a
// reopened comparative job shows Turkish and German decisions side by side
// with its citations renumbered into one list.
import { Suspense, useEffect, useMemo } from "react";
import { useShallow } from "zustand/react/shallow";

import { useAppRouter, useQueryParams } from "../../../services/router";
import { ExportButtons } from "../../readers/ExportButtons";
import { AppLink } from "../../shell/AppLink";
import { downloadReportPdf, downloadReportUdf } from "../exports";
import type { DecisionItem } from "../items";
import { ReportOpeningSkeleton } from "../pickers/CollectionPicker";
import { ProjectPicker } from "../pickers/ProjectPicker";
import { ProcessingView, timedSteps, useNow } from "../processing";
import { ReportRating } from "../report/ReportRating";
import { ReportPane } from "../analysis/ReportPane";
import { SourcesColumn, type SourceGroup } from "../analysis/SourcesColumn";
import { useDecisionPane } from "../analysis/useDecisionPane";
import { courtOf } from "../decision/decisionText";
import { badgeOf, comparativeLine, COUNTRIES, foreignCourt, groupLabel, isForeign, splitGroups } from "./countries";
import { comparativeActions as act, resultTitle, useComparativeStore, type ComparativeState } from "./comparativeStore";
import { renumberCitations } from "./renumber";

function Form() {
  const s = useComparativeStore();
  const router = useAppRouter();
  const hasJob = !!useQueryParams().get("jobId");
  const start = () => {
    if (!s.question.trim()) return;
    if (hasJob) router.replace("/dashboard/search/comparative");
    void act.start();
  };
  return (
    <section className="mx-auto flex w-full max-w-3xl flex-col gap-4 px-6 py-8" data-comparative-form>
      <div className="flex items-start gap-3">
        <div className="flex-1">
          <h1 className="font-serif text-2xl">Karşılaştırmalı Hukuk</h1>
          <p className="text-sm text-(--zelt-label)">{s.country.description}</p>
        </div>
        <AppLink href="/dashboard/reports/comparative-analysis" className="text-sm text-(--color-accent)">
          Arşiv
        </AppLink>
      </div>
      <div className="flex gap-1 border-b border-(--color-border)" role="tablist">
        {COUNTRIES.map((c) => (
          <button key={c.key} type="button" role="tab" aria-selected={c.key === s.country.key} className={`px-3 py-1.5 text-sm ${c.key === s.country.key ? "border-b-2 border-(--color-accent)" : "text-(--zelt-label)"}`} onClick={() => act.setCountry(c)} data-country={c.key}>
            {c.flag} {c.label}
            {c.beta && <span className="ml-1 rounded bg-(--zelt-tile) px-1 text-[10px]">beta</span>}
          </button>
        ))}
      </div>
      {s.error && <div className="rounded-lg border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-700" role="alert">{s.error}</div>}
      <textarea
        className="min-h-24 w-full resize-y rounded-lg border border-(--color-border) bg-(--zelt-field) px-3 py-2 text-sm"
        placeholder="Arama konusunu yazın... (ör: meşru müdafaada sınırın aşılması)"
        value={s.question}
        onChange={(e) => act.setQuestion(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && !e.shiftKey && (e.preventDefault(), start())}
        data-comparative-query
      />
      <div className="flex flex-wrap items-center gap-1.5">
        <span className="mr-1 text-xs font-medium">{s.country.court}</span>
        {s.country.chips.map((c) => (
          <button key={c.key} type="button" aria-pressed={s.chip === c.key || s.country.chips.length === 1} disabled={s.country.key !== "de"} className={`rounded-full border px-2.5 py-1 text-xs ${s.chip === c.key || s.country.chips.length === 1 ? "border-(--color-accent) bg-(--color-accent-soft)" : "border-(--color-border)"}`} onClick={() => act.setChip(c.key)}>
            {c.label}
          </button>
        ))}
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <ProjectPicker value={s.project} onChange={act.setProject} compact />
        <button type="button" disabled={!s.question.trim()} onClick={start} className="ml-auto rounded-lg bg-(--color-btn-primary) px-4 py-2 text-sm text-(--color-btn-primary-text) disabled:opacity-50" data-comparative-start>
          Analiz Et
        </button>
      </div>
      <p className="text-xs text-(--zelt-label)">
        <b>İpucu —</b> {s.country.tip}
      </p>
    </section>
  );
}

function Progress() {
  const s = useComparativeStore(useShallow((x) => ({ comparative: x.comparative, country: x.country, question: x.question, startedAt: x.startedAt })));
  const now = useNow(true);
  const steps = [
    { id: "query_expansion", title: "Sorgu analiz ediliyor" },
    { id: "search", title: s.comparative ? "Türk ve Alman kararları taranıyor" : "Alman kararları taranıyor" },
    { id: "rerank", title: "Sonuçlar sıralanıyor" },
    { id: "answer", title: s.comparative ? "Karşılaştırmalı rapor hazırlanıyor" : "Rapor hazırlanıyor" },
  ];
  return (
    <Suspense fallback={<ReportOpeningSkeleton label="Yükleniyor…" />}>
      <ProcessingView title={resultTitle(useComparativeStore.getState())} subtitle={`"${s.question}"`} steps={timedSteps(steps, s.startedAt, now, 4000, false)} onCancel={act.cancel} />
    </Suspense>
  );
}

// The shown list and report of a comparative result (also used by the
// archive): Turkish decisions first when both groups are there.
export function comparativeView(sources: readonly DecisionItem[], answer: string, comparative: boolean) {
  const { turkish, foreign } = splitGroups(sources);
  const both = comparative && turkish.length > 0 && foreign.length > 0;
  const ordered = both ? [...turkish, ...foreign] : [...sources];
  const groups: SourceGroup[] = both
    ? [
        { label: "Türk Kararları", items: turkish, start: 1, line: comparativeLine },
        { label: groupLabel(foreign[0].source_collection), items: foreign, start: turkish.length + 1, line: comparativeLine },
      ]
    : [{ label: "Kararlar", items: ordered, start: 1, line: comparativeLine }];
  return { ordered, groups, both, content: comparative ? renumberCitations(answer, turkish.length) : answer };
}

// The detail pane's court line, badge and citation for a decision.
export function comparativeDetail(comparative: boolean, fallback: string) {
  return (d: DecisionItem) => {
    const col = d.source_collection || fallback;
    const foreign = isForeign(col);
    return { heading: foreign ? foreignCourt(d, col) : courtOf(col) || "Karar Detayı", badge: comparative ? badgeOf(col) : undefined, searchType: "comparative" };
  };
}

function Result() {
  const s = useComparativeStore() as ComparativeState;
  const router = useAppRouter();
  const pane = useDecisionPane();
  useEffect(pane.reset, [s.jobId, pane.reset]);
  const view = useMemo(() => comparativeView(s.sources, s.answer, s.comparative), [s.sources, s.answer, s.comparative]);
  const fallback = s.country.key === "de" ? s.chip : s.country.chips[0].key;
  const args = { title: s.question, query: s.question, content: s.answer, reportType: "analysis" };
  const header = (
    <>
      <button type="button" aria-label="Geri" onClick={() => (act.back(), router.replace("/dashboard/search/comparative"))}>
        ←
      </button>
      <h1 className="min-w-[10rem] flex-1 truncate font-serif text-lg">{s.question}</h1>
      {s.jobId && <ReportRating reportType="comparative" reportId={s.jobId} query={s.question} />}
      {s.processingTime !== null && <span className="text-xs text-(--zelt-label)">{s.processingTime.toFixed(1)}s</span>}
      <ExportButtons onPdf={() => void downloadReportPdf(args)} onUdf={() => void downloadReportUdf(args)} />
    </>
  );
  return (
    <ReportPane
      header={header}
      sourcesColumn={<SourcesColumn groups={view.groups} perGroup={view.both ? 15 : 20} foldAbove={view.both ? 30 : 20} selected={pane.selected?.index ?? null} onPick={(d, i) => pane.toggle(d, i)} />}
      heading={s.comparative ? "Karşılaştırmalı Analiz" : `${s.country.title} Analizi`}
      sections={[{ label: "", text: view.content }]}
      sources={view.ordered}
      variant="standart"
      pane={pane}
      query={s.question}
      collectionOf={(d) => d.source_collection || fallback}
      detail={comparativeDetail(s.comparative, fallback)}
    />
  );
}

export function ComparativeScreen() {
  const s = useComparativeStore(useShallow((x) => ({ status: x.status, opening: x.opening, answer: x.answer })));
  const jobId = useQueryParams().get("jobId");
  useEffect(() => {
    if (jobId) void act.open(jobId);
  }, [jobId]);
  if (s.opening) return <ReportOpeningSkeleton />;
  if (s.status === "processing") return <Progress />;
  if (s.status === "completed") return <Result />;
  return <Form />;
}

export default ComparativeScreen;
