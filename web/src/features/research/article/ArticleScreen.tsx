// "Doktrin Analizi" (/dashboard/search/article): the question form, the
// progress view with the constellation of works, and the report with its
// sources and further reading.
import { Suspense, useEffect, useRef, useState } from "react";

import { staffEmails } from "../../../config/settings";
import { useAuth } from "../../auth/AuthProvider";
import { DocTabsButton, useDocTabsStore } from "../../docs";
import { ExportButtons } from "../../readers/ExportButtons";
import { ReportContent } from "../../readers/lazy";
import { AppLink } from "../../shell/AppLink";
import { useAppRouter, useQueryParams } from "../../../services/router";
import { downloadReportPdf, downloadReportUdf } from "../exports";
import { ProjectPicker } from "../pickers/ProjectPicker";
import { ReportOpeningSkeleton } from "../pickers/CollectionPicker";
import { ProcessingView, timedSteps, useNow, type Step } from "../processing";
import { ReportChatPanel } from "../report/ReportChatPanel";
import { ReportRating } from "../report/ReportRating";
import { useArticleSearchStore } from "../stores";
import { ArticleSources } from "./ArticleSources";
import { ConstellationView } from "./ConstellationView";
import { buildExportContent, reportBody } from "./reportText";

type Rec = Record<string, unknown>;
const AREAS: ReadonlyArray<[string, string]> = [
  ["ceza", "Ceza Hukuku"],
  ["ozel_hukuk", "Özel Hukuk"],
  ["kamu_hukuku", "Kamu Hukuku"],
];
export const LINGER_MS = 2600;

export function progressSteps(p: Rec | null, startedAt: number | null, now: number): Step[] {
  const base = [
    { id: "query_expansion", title: "Sorgu analiz ediliyor" },
    { id: "articles", title: "Makaleler aranıyor" },
    { id: "answer", title: "Literatür raporu hazırlanıyor" },
  ];
  if (!p) return timedSteps(base, startedAt, now, 5000, false);
  const stage = p.asama;
  const active = stage === "yazim" ? 2 : stage === "okuma" || stage === "kontrol" ? 1 : 0;
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const titles = [`Kaynaklar taranıyor · ${n(p.arama)} arama, ${n(p.eser)} eser`, `Sayfalar okunuyor · ${n(p.okunan_sayfa)} sayfa`, "Rapor yazılıyor"];
  return base.map((b, i) => ({ id: b.id, title: titles[i], status: i < active ? "done" : i === active ? "active" : "pending" }));
}

function Form() {
  const store = useArticleSearchStore();
  const router = useAppRouter();
  const email = useAuth().user?.email ?? "";
  const [text, setText] = useState(store.query);
  const [areas, setAreas] = useState<string[]>([]);
  const [missing, setMissing] = useState(false);
  const [detailed, setDetailed] = useState(false);
  const [project, setProject] = useState<string | null>(store.selectedProjectId);
  const start = () => {
    if (!text.trim()) return;
    if (areas.length === 0) return void setMissing(true);
    store.setSelectedProjectId(project);
    router.replace("/dashboard/search/article");
    void store.startSearch(text.trim(), areas, detailed ? "detailed" : "quick");
  };
  return (
    <section className="mx-auto flex w-full max-w-3xl flex-col gap-4 px-6 py-8" data-article-form>
      <div className="flex items-start gap-3">
        <div className="flex-1">
          <h1 className="font-serif text-2xl">Doktrin Analizi</h1>
          <p className="text-sm text-(--zelt-label)">Akademik makalelerden kapsamlı doktrin analizi ve kaynakça oluşturun</p>
        </div>
        <AppLink href="/dashboard/reports/article-research" className="text-sm text-(--color-accent)">
          Arşiv
        </AppLink>
      </div>
      {store.error && <div className="rounded-lg border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-700">{store.error}</div>}
      <textarea
        className="min-h-24 w-full resize-y rounded-lg border border-(--color-border) bg-(--zelt-field) px-3 py-2 text-sm"
        placeholder="Araştırmak istediğiniz hukuki konuyu yazın... (örn: Örgütlü suçlarda etkin pişmanlık)"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && !e.shiftKey && (e.preventDefault(), start())}
        data-article-query
      />
      <div className="flex flex-wrap items-center gap-1.5">
        <span className={`mr-1 text-xs font-medium ${missing ? "text-red-600" : "text-(--zelt-label)"}`}>Alan</span>
        {AREAS.map(([k, l]) => (
          <button key={k} type="button" aria-pressed={areas.includes(k)} data-area={k} onClick={() => (setMissing(false), setAreas((a) => (a.includes(k) ? a.filter((x) => x !== k) : [...a, k])))} className={`rounded-full border px-2.5 py-1 text-xs ${areas.includes(k) ? "border-(--color-accent) bg-(--color-accent-soft)" : missing ? "border-red-400" : "border-(--color-border)"}`}>
            {l}
          </button>
        ))}
      </div>
      {missing && <div className="text-xs text-red-600">Analizin hangi alanda yapılacağını seçin</div>}
      <div className="flex flex-wrap items-center gap-3">
        <ProjectPicker value={project} onChange={setProject} compact />
        {staffEmails.includes(email) && (
          <label className="inline-flex items-center gap-1.5 text-xs" title="Detaylı mod 20 makale analiz eder ve daha kapsamlı bir rapor üretir. Standart mod 10 makale ile öz bir rapor sunar.">
            <input type="checkbox" checked={detailed} onChange={(e) => setDetailed(e.target.checked)} /> Detaylı
          </label>
        )}
        <button type="button" disabled={!text.trim()} onClick={start} className="ml-auto rounded-lg bg-(--color-btn-primary) px-4 py-2 text-sm text-(--color-btn-primary-text) disabled:opacity-50" data-article-start>
          Analiz Et
        </button>
      </div>
    </section>
  );
}

function Result() {
  const store = useArticleSearchStore();
  const router = useAppRouter();
  const [sourcesOpen, setSourcesOpen] = useState(true);
  const docsShown = useDocTabsStore((s) => s.visible && s.tabs.length > 0);
  const jobId = store._jobId ?? "";
  const args = (html: boolean) => ({ title: store.query, query: store.query, content: buildExportContent(store.answer, store.articles, html), reportType: "literature" });
  return (
    <section className="flex h-full min-h-0 flex-col" data-article-result>
      <header className="flex flex-wrap items-center gap-2 border-b border-(--color-border) px-4 py-3">
        <button type="button" aria-label="Geri" onClick={() => (store.reset(), router.replace("/dashboard/search/article"))}>
          ←
        </button>
        <h1 className="min-w-[10rem] flex-1 truncate font-serif text-lg italic">{store.query}</h1>
        {jobId && <ReportRating reportType="article" reportId={jobId} query={store.query} />}
        <span className="text-xs text-(--zelt-label)">{store.articles.length} kaynak</span>
        <ExportButtons onPdf={() => void downloadReportPdf(args(true))} onUdf={() => void downloadReportUdf(args(false))} />
        <button type="button" aria-pressed={sourcesOpen} className="rounded-lg border border-(--color-border) px-2 py-1 text-xs" onClick={() => setSourcesOpen((o) => !o)}>
          Kaynaklar
        </button>
      </header>
      <div className="flex min-h-0 flex-1 flex-col lg:flex-row">
        <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4" data-report-scroll>
          <Suspense fallback={<ReportOpeningSkeleton />}>
            <ReportContent content={reportBody(store.answer)} articles={store.articles} academicNotice />
          </Suspense>
        </div>
        {!docsShown && sourcesOpen && (
          <div className="flex min-h-0 flex-col border-l border-(--color-border)">
            <div className="px-4 pt-3">
              <DocTabsButton />
            </div>
            <ArticleSources articles={store.articles} answer={store.answer} />
          </div>
        )}
      </div>
      {jobId && <ReportChatPanel reportType="article" reportId={jobId} title={store.query} />}
    </section>
  );
}

export function ArticleScreen() {
  const store = useArticleSearchStore();
  const jobId = useQueryParams().get("jobId");
  const now = useNow(store.status === "processing");
  const hadWorks = useRef(false);
  const [lingering, setLingering] = useState(false);
  useEffect(() => {
    useDocTabsStore.getState().hide();
  }, []);
  useEffect(() => {
    if (jobId) void useArticleSearchStore.getState().openJob(jobId);
  }, [jobId]);
  const progress = store.jobProgress;
  const hasWorks = Array.isArray(progress?.eserler) && (progress!.eserler as unknown[]).length > 0;
  if (store.status === "processing" && hasWorks) hadWorks.current = true;
  // A job that showed works keeps its finished constellation a moment.
  useEffect(() => {
    if (store.status !== "completed" || !hadWorks.current) return;
    hadWorks.current = false;
    setLingering(true);
    const t = setTimeout(() => setLingering(false), LINGER_MS);
    return () => clearTimeout(t);
  }, [store.status]);

  if (store._openingJobId) return <ReportOpeningSkeleton />;
  if (store.status === "processing" || lingering || (store.status === "completed" && hadWorks.current)) {
    const finished = store.status === "completed";
    return (
      <Suspense fallback={<ReportOpeningSkeleton label="Yükleniyor…" />}>
        <ProcessingView
          title="Doktrin Analizi"
          subtitle={`"${store.query}"`}
          steps={progressSteps(progress, store._searchStartedAt, now)}
          isComplete={finished}
          onCancel={store.cancelSearch}
          custom={hasWorks || finished ? <ConstellationView progress={progress} query={store.query} bitti={finished} tur="doktrin" /> : undefined}
        />
      </Suspense>
    );
  }
  if (store.status === "completed" && store.answer) return <Result />;
  return <Form />;
}

export default ArticleScreen;
