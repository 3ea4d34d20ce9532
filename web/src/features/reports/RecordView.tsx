// A saved research record reopened from the archive: the same widgets as
// the live screens, fed from what the record stored; nothing runs again.
import type { DocData } from "../../cloud";
import { AppLink } from "../shell/AppLink";
import { ExportButtons } from "../readers/ExportButtons";
import { downloadReportPdf, downloadReportUdf } from "../research/exports";
import { CopyQuestion } from "../research/analysis/AnalysisScreen";
import { splitSections } from "../research/analysis/analysisText";
import { ReportPane } from "../research/analysis/ReportPane";
import { SourcesColumn } from "../research/analysis/SourcesColumn";
import { useDecisionPane } from "../research/analysis/useDecisionPane";
import { comparativeDetail, comparativeView } from "../research/comparative/ComparativeScreen";
import type { Analysis } from "../research/decision/DecisionDetail";
import { ProjectPicker } from "../research/pickers/ProjectPicker";
import { ReportChatPanel } from "../research/report/ReportChatPanel";
import { useReportChatStore } from "../research/report/reportChatStore";
import { ReportRating } from "../research/report/ReportRating";
import { relativeTime, type ArchiveKind, type SavedRecord } from "./records";
import { ArticleRecord, BackButton, DecisionListRecord, InfazRecord } from "./SimpleViews";

export interface RecordViewProps {
  kind: ArchiveKind;
  record: SavedRecord;
  onBack: () => void;
  onUpdate: (changes: DocData) => Promise<void>;
}

function CaseLawRecord({ record, onBack, onUpdate }: RecordViewProps) {
  const pane = useDecisionPane({ stored: record.caseAnalyses as Record<string, Analysis>, save: (all) => onUpdate({ caseAnalyses: all }) });
  const { doctrine, caseLaw } = splitSections(record.resultContent);
  const sections = doctrine.trim() && caseLaw.trim() ? [{ label: "İçtihat Raporu", text: caseLaw }, { label: "Doktrin", text: doctrine }] : [{ label: "", text: record.resultContent }];
  const args = { title: record.query, query: record.query, content: record.resultContent, reportType: record.articles.length ? "academic" : "analysis" };
  const header = (
    <>
      <BackButton onBack={onBack} />
      <h1 className="min-w-[10rem] flex-1 truncate font-serif text-lg">{record.query}</h1>
      <CopyQuestion text={record.query} />
      <button type="button" className="rounded-lg border border-(--color-border) px-2 py-1 text-xs" onClick={() => useReportChatStore.getState().setPanelOpen(true)}>
        Rapora Soru Sor
      </button>
      <ReportRating reportType="analysis" reportId={record.id} query={record.query} />
      <ProjectPicker iconOnly value={record.projectId} onChange={(projectId) => void onUpdate({ projectId }).catch((e) => console.error(e))} />
      <ExportButtons onPdf={() => void downloadReportPdf(args)} onUdf={() => void downloadReportUdf(args)} />
    </>
  );
  return (
    <>
      <ReportPane
        header={header}
        sourcesColumn={<SourcesColumn groups={[{ label: "Kararlar", items: record.sources, start: 1 }]} perGroup={20} foldAbove={20} articles={record.articles} selected={pane.selected?.index ?? null} onPick={(d, i) => pane.toggle(d, i)} />}
        heading="İçtihat Analizi"
        sections={sections}
        sources={record.sources}
        articles={record.articles}
        variant="standart"
        pane={pane}
        query={record.query}
        collectionOf={(d) => d.source_collection || record.collection || "ceza"}
        detail={{ searchType: "analysis", inviteLabel: "AI ile İncele", textFailure: "Karar metni yüklenemedi." }}
      />
      <ReportChatPanel reportType="search" reportId={record.id} title={record.query} />
    </>
  );
}

function ComparativeRecord({ record, onBack }: RecordViewProps) {
  const pane = useDecisionPane();
  const view = comparativeView(record.sources, record.resultContent, true);
  const fallback = record.collection || "bgh_straf";
  const args = { title: record.query, query: record.query, content: record.resultContent, reportType: "analysis" };
  const header = (
    <>
      <BackButton onBack={onBack} />
      <h1 className="min-w-[10rem] flex-1 truncate font-serif text-lg">{record.query}</h1>
      <span className="text-xs text-(--zelt-label)">{relativeTime(record.createdAt)}</span>
      <span className="text-xs text-(--zelt-label)">{record.resultCount} sonuç</span>
      <ReportRating reportType="comparative" reportId={record.id} query={record.query} />
      <ExportButtons onPdf={() => void downloadReportPdf(args)} onUdf={() => void downloadReportUdf(args)} />
      <AppLink href="/dashboard/search/comparative" className="text-xs text-(--color-accent)">
        Yeni Arama
      </AppLink>
    </>
  );
  return (
    <ReportPane
      header={header}
      sourcesColumn={<SourcesColumn groups={view.groups} perGroup={view.both ? 15 : 20} foldAbove={view.both ? 30 : 20} selected={pane.selected?.index ?? null} onPick={(d, i) => pane.toggle(d, i)} />}
      heading="Karşılaştırmalı Analiz"
      sections={[{ label: "", text: view.content }]}
      sources={view.ordered}
      variant="standart"
      pane={pane}
      query={record.query}
      collectionOf={(d) => d.source_collection || fallback}
      detail={comparativeDetail(true, fallback)}
    />
  );
}

export function RecordView(props: RecordViewProps) {
  switch (props.kind.type) {
    case "decision-analysis":
      return <CaseLawRecord {...props} />;
    case "comparative-analysis":
      return <ComparativeRecord {...props} />;
    case "article-research":
      return <ArticleRecord {...props} />;
    case "infaz-hesaplama":
      return <InfazRecord {...props} />;
    default:
      return <DecisionListRecord {...props} />;
  }
}
