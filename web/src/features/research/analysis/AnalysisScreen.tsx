// "İçtihat Raporu" (/dashboard/search/analysis): the form, the progress view
// (timed steps, or the constellation of an advanced report), and the report
// with its sources, the decision pane, deepening, rating, the assistant and
// exports. The job's state lives in the analysis store, so a running report
// is shown again when the user comes back.
import { Suspense, useEffect, useState } from "react";

import { useAppRouter, useQueryParams } from "../../../services/router";
import { ExportButtons } from "../../readers/ExportButtons";
import { BackToChatButton } from "../article/BackToChatButton";
import { ConstellationView } from "../article/ConstellationView";
import { downloadReportPdf, downloadReportUdf } from "../exports";
import { ReportOpeningSkeleton } from "../pickers/CollectionPicker";
import { ProjectPicker } from "../pickers/ProjectPicker";
import { ProcessingView, timedSteps, useNow } from "../processing";
import { ReportChatPanel } from "../report/ReportChatPanel";
import { useReportChatStore } from "../report/reportChatStore";
import { ReportRating } from "../report/ReportRating";
import { useSearchActions } from "../searches";
import { useAnalysisSearchStore } from "../stores";
import type { Analysis } from "../decision/DecisionDetail";
import { AnalysisForm } from "./AnalysisForm";
import { canDeepen, progressTitle, splitSections, stepsOf, type Variant } from "./analysisText";
import { useRecordOfJob } from "./recordOfJob";
import { ReportPane } from "./ReportPane";
import { SourcesColumn } from "./SourcesColumn";
import { useDecisionPane } from "./useDecisionPane";

type Rec = Record<string, unknown>;

function useVariant(): Variant {
  const s = useAnalysisSearchStore();
  return s.includeDoctrine ? "doctrine" : s.includeChronological ? "chronological" : "report";
}

function Progress() {
  const s = useAnalysisSearchStore();
  const variant = useVariant();
  const now = useNow(true);
  const works = s.jobProgress && Array.isArray(s.jobProgress.eserler) ? (s.jobProgress.eserler as unknown[]) : null;
  const constellation = variant === "report" && !!works;
  return (
    <Suspense fallback={<ReportOpeningSkeleton label="Yükleniyor…" />}>
      <ProcessingView
        title={progressTitle(variant, !!works)}
        subtitle={`"${s.query}"`}
        description={variant === "chronological" ? "Kronolojik analiz, içtihadın zaman içindeki değişimini inceler. Bu kapsamlı analiz 3-5 dakika sürebilir." : undefined}
        steps={timedSteps(stepsOf(variant), s._searchStartedAt, now, 4000, false)}
        onCancel={s.cancelSearch}
        custom={constellation ? <ConstellationView progress={s.jobProgress} query={s.query} bitti={false} tur="ictihat" /> : undefined}
        oyunGizle={constellation}
      />
    </Suspense>
  );
}

export function CopyQuestion({ text }: { text: string }) {
  const [done, setDone] = useState(false);
  const copy = () => void navigator.clipboard?.writeText(text).then(() => (setDone(true), setTimeout(() => setDone(false), 1500)));
  return (
    <button type="button" title="Soruyu kopyala" aria-label="Soruyu kopyala" className="text-xs text-(--zelt-label)" onClick={copy}>
      {done ? "✓" : "⧉"}
    </button>
  );
}

function Result({ onBack }: { onBack: () => void }) {
  const s = useAnalysisSearchStore();
  const record = useRecordOfJob(s._jobId, s.status === "completed");
  const { updateSearch } = useSearchActions();
  const variant = useVariant();
  const stored = (record?.caseAnalyses && typeof record.caseAnalyses === "object" ? record.caseAnalyses : undefined) as Record<string, Analysis> | undefined;
  const pane = useDecisionPane({ stored, save: record ? (all) => updateSearch(record.id, { caseAnalyses: all }) : undefined });
  // A new job shows with nothing selected.
  useEffect(pane.reset, [s._jobId, pane.reset]);
  useEffect(() => {
    if (!s._resultsSeen) s.markResultsSeen();
  }, [s]);
  const { doctrine, caseLaw } = splitSections(s.answer);
  const ileri = s.resultEngine === "ileri";
  const sections =
    variant === "doctrine" && doctrine.trim()
      ? [
          { label: "İçtihat Analizi", text: caseLaw },
          { label: "Doktrin", text: doctrine },
        ]
      : [{ label: "", text: s.answer }];
  const reportId = record?.id ?? s._jobId ?? "";
  const args = { title: s.query, query: s.query, content: s.answer, reportType: variant === "doctrine" ? "academic" : "analysis" };
  const collection = s.collections[0] ?? "ceza";
  const header = (
    <>
      <button type="button" aria-label="Geri" onClick={onBack}>
        ←
      </button>
      <BackToChatButton jobId={s._jobId} />
      <h1 className="min-w-[10rem] flex-1 truncate font-serif text-lg" title={s.query}>
        {record ? (
          <button type="button" className="max-w-full truncate text-left" onClick={() => void navigator.clipboard?.writeText(s.query)}>
            {s.query}
          </button>
        ) : (
          s.query
        )}
      </h1>
      {record && <CopyQuestion text={s.query} />}
      {record && (
        <button type="button" className="rounded-lg border border-(--color-border) px-2 py-1 text-xs" onClick={() => useReportChatStore.getState().setPanelOpen(true)}>
          Rapora Soru Sor
        </button>
      )}
      {reportId && <ReportRating reportType="analysis" reportId={reportId} query={s.query} />}
      {record && <ProjectPicker iconOnly value={typeof record.projectId === "string" ? record.projectId : null} onChange={(projectId) => void updateSearch(record.id, { projectId }).catch((e) => console.error(e))} />}
      <ExportButtons onPdf={() => void downloadReportPdf(args)} onUdf={() => void downloadReportUdf(args)} />
    </>
  );
  const deepen = canDeepen({ status: s.status, jobId: s._jobId, engine: s.resultEngine, doctrine: s.includeDoctrine, chronological: s.includeChronological, collections: s.collections }) ? (
    <button type="button" title="İleri seviyede derinleştir (Ajan modu)" className="mt-6 rounded-lg border border-[#d8343f] px-4 py-2 text-sm text-[#d8343f]" onClick={() => void s.deepen()} data-deepen>
      İleri seviyede derinleştir
    </button>
  ) : null;
  return (
    <>
      <ReportPane
        header={header}
        sourcesColumn={<SourcesColumn groups={[{ label: "Kararlar", items: s.sources, start: 1 }]} perGroup={20} foldAbove={20} articles={s.articles as Rec[]} selected={pane.selected?.index ?? null} onPick={(d, i) => pane.toggle(d, i)} />}
        heading={ileri ? "İleri İçtihat Analizi" : "İçtihat Analizi"}
        sections={sections}
        sources={s.sources}
        articles={s.articles}
        variant={ileri && variant !== "doctrine" ? "ileri" : "standart"}
        pane={pane}
        query={s.query}
        collectionOf={(d) => d.source_collection || collection}
        detail={{ searchType: "analysis", inviteLabel: "Analiz Et" }}
        footer={deepen}
      />
      {record && <ReportChatPanel reportType="search" reportId={record.id} title={s.query} />}
    </>
  );
}

export function AnalysisScreen() {
  const store = useAnalysisSearchStore();
  const router = useAppRouter();
  const jobId = useQueryParams().get("jobId");
  const [formKey, setFormKey] = useState(0);
  useEffect(() => {
    if (jobId) void useAnalysisSearchStore.getState().openJob(jobId);
  }, [jobId]);

  if (store._openingJobId) return <ReportOpeningSkeleton />;
  if (store.status === "processing" && !store.answer) return <Progress />;
  if (store.status === "completed" || (store.status === "processing" && store.answer))
    return (
      <Result
        onBack={() => {
          store.reset();
          setFormKey((k) => k + 1);
          router.replace("/dashboard/search/analysis");
        }}
      />
    );
  return <AnalysisForm key={formKey} onStart={() => undefined} />;
}

export default AnalysisScreen;
