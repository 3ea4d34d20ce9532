// The body of the preview pane, by the kind of record on show.
import { CircleNotchIcon } from "@phosphor-icons/react";
import { Suspense, useMemo } from "react";

import { Spinner } from "../../ui/Spinner";
import { useChatStore, type PreviewRecord } from "../chat";
import type { ArticleWork } from "../readers/articleIndex";
import { CaseDetailPreview, ReportContent } from "../readers/lazy";
import { useRouterStore } from "../../services/router";
import { ArchiveList, DecisionList, ProjectList } from "./PreviewLists";
import { asText, isWebAddress } from "./previewRecords";
import { openLink } from "../../boot/links";

type Rec = Record<string, unknown>;
const recs = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x): x is Rec => !!x && typeof x === "object") : []);
const pageNo = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

// A literature report's works, read value by value: the citation links are
// built from them, and an odd entry must not stop the report from showing.
function reportArticles(value: unknown): ArticleWork[] {
  return recs(value).map((w) => ({
    authors: Array.isArray(w.authors) ? w.authors.filter((a): a is string => typeof a === "string") : [],
    title: asText(w.title),
    pdf_url: asText(w.pdf_url),
    first_page: pageNo(w.first_page),
    last_page: pageNo(w.last_page),
  }));
}

function TrimmedNotice({ url }: { url: string }) {
  const navigate = useRouterStore((s) => s.navigate);
  return (
    <p className="zelt-trimmed mb-2 text-xs text-(--color-muted)">
      Bu önizleme kayıt sınırı nedeniyle kısaltıldı.{" "}
      {url && (
        // Through the router: a plain link would navigate the whole window.
        <button type="button" className="underline" onClick={() => navigate(url)}>
          Tamamını aç
        </button>
      )}
    </p>
  );
}

function ReportBody({ record }: { record: PreviewRecord }) {
  const sources = useMemo(() => recs(record.sources), [record.sources]);
  const reduced = useMemo(() => sources.map((s) => ({ esas_no: asText(s.esas_no), daire: asText(s.daire) })), [sources]);
  const articles = useMemo(() => reportArticles(record.articles), [record.articles]);
  const onCitation = useMemo(() => {
    if (!sources.some((s) => s.point_id !== undefined && s.point_id !== null)) return undefined;
    return (index: number, highlight: string) => {
      const s = sources[index];
      if (!s || s.point_id === undefined || s.point_id === null) return;
      void useChatStore.getState().openCaseById(s.point_id as number, asText(s.collection) || undefined, highlight || undefined);
    };
  }, [sources]);
  return (
    <>
      {record.trimmed && <TrimmedNotice url={asText(record.url)} />}
      <Suspense fallback={<Spinner />}>
        <ReportContent content={asText(record.content)} sources={reduced} articles={articles} onCitationClick={onCitation} />
      </Suspense>
    </>
  );
}

function MevzuatResults({ results }: { results: unknown }) {
  return (
    <ul className="flex flex-col gap-2">
      {recs(results).map((r, i) => (
        <li key={i} className="zelt-preview-item">
          <span className="text-(--color-accent)">{asText(r.kisaltma)}</span> <span>{asText(r.madde_no)}. madde</span>
          <strong className="block text-sm">{asText(r.baslik)}</strong>
          <p className="line-clamp-3 whitespace-pre-line text-xs">{asText(r.snippet)}</p>
        </li>
      ))}
    </ul>
  );
}

function DoctrineItems({ items }: { items: unknown }) {
  return (
    <ul className="flex flex-col gap-2">
      {recs(items).map((item, i) => {
        const url = item.url;
        return (
          <li key={asText(item.eser_id) || i} className="zelt-preview-item">
            <p className="text-sm">{asText(item.kunye) || asText(item.eser_id)}</p>
            {asText(item.sayfa) && <p className="text-xs">s. {asText(item.sayfa)}</p>}
            {isWebAddress(url) && (
              <button type="button" className="text-xs underline" onClick={() => void openLink(url.trim(), asText(item.kunye) || undefined)}>
                Kaynağı aç ↗
              </button>
            )}
          </li>
        );
      })}
    </ul>
  );
}

export function PreviewBody({ record }: { record: PreviewRecord }) {
  const failed = useChatStore((s) => s.caseHydrationFailed === record);
  const type = asText(record.type);
  const content = asText(record.content);

  if (type === "job")
    return (
      <div className="flex flex-col items-center gap-2 py-8 text-center">
        <CircleNotchIcon className="animate-spin text-(--color-accent)" size={24} aria-hidden />
        <p>Araştırma devam ediyor...</p>
        <p className="text-sm">{asText(record.query)}</p>
        <p className="text-xs text-(--color-muted)">Tamamlanınca burada görünecek.</p>
      </div>
    );
  if (type === "case_detail") {
    if (!content && record.point_id !== undefined && record.point_id !== null) {
      return failed ? (
        <div className="flex flex-col items-center gap-2 py-8 text-center">
          <p>Karar metni yüklenemedi.</p>
          <p className="text-sm">{asText(record.title)}</p>
          <button type="button" className="zelt-btn" onClick={() => useChatStore.getState().retryCaseHydration()}>
            Tekrar dene
          </button>
        </div>
      ) : (
        <div className="flex items-center justify-center gap-2 py-8">
          <CircleNotchIcon className="animate-spin" aria-hidden /> Karar metni yükleniyor…
        </div>
      );
    }
    return (
      <Suspense fallback={<Spinner />}>
        <CaseDetailPreview
          daire={asText(record.daire)}
          esas_no={asText(record.esas_no)}
          karar_no={asText(record.karar_no)}
          tarih={asText(record.tarih)}
          content={content}
          point_id={record.point_id}
          collection={asText(record.collection) || undefined}
          highlight={asText(record.highlight) || undefined}
        />
      </Suspense>
    );
  }
  if ((type === "report" || type === "calculation") && content) return <ReportBody record={record} />;
  if (type === "cases" && Array.isArray(record.cases)) return <DecisionList cases={record.cases} />;
  if (type === "user_archive" && Array.isArray(record.searches)) return <ArchiveList searches={record.searches} />;
  if (type === "projects" && Array.isArray(record.projects)) return <ProjectList projects={record.projects} />;
  if (type === "project_detail")
    return (
      <>
        {content && <p className="mb-2 text-sm">{content}</p>}
        {recs(record.cases).length > 0 ? <DecisionList cases={record.cases} /> : <p className="text-sm">Bu projede henüz karar yok.</p>}
      </>
    );
  if (type === "mevzuat_madde") {
    if (typeof record.content !== "string") return null;
    return (
      <div>
        <p className="mb-2">
          {typeof record.kisaltma === "string" && <span className="text-(--color-accent)">{record.kisaltma} </span>}
          {typeof record.madde_no === "string" && <span>{record.madde_no}. madde</span>}
        </p>
        <p className="whitespace-pre-line text-sm">{record.content}</p>
      </div>
    );
  }
  if (type === "mevzuat_search" && Array.isArray(record.mevzuat_results)) return <MevzuatResults results={record.mevzuat_results} />;
  if (type === "doktrin" && Array.isArray(record.items)) return <DoctrineItems items={record.items} />;
  if (record.trimmed && !content) return <TrimmedNotice url={asText(record.url)} />;
  return <p className="whitespace-pre-line text-sm">{content || "İçerik yükleniyor..."}</p>;
}
