// "Belge Analizlerim" (/dashboard/reports/document-analysis): the user's
// document analyses, newest first; each opens as its case file.
import { memo, useEffect, useMemo } from "react";

import { useAppRouter, useQueryParams } from "../../services/router";
import { confirmDialog } from "../../ui/confirm";
import { Spinner } from "../../ui/Spinner";
import { isJobId } from "../jobs/jobStore";
import { useDocumentAnalyses } from "../lists";
import { AppLink } from "../shell/AppLink";
import { analysisAge, readDocumentAnalysis, type AnalysisRow } from "./records";

const caseFilePath = (id: string) => `/dashboard/dava/${encodeURIComponent(id)}`;

const Row = memo(function Row({ row, now, onOpen, onDelete }: { row: AnalysisRow; now: number; onOpen: (id: string) => void; onDelete: (id: string) => void }) {
  return (
    <li className="group relative border-b border-(--color-border)" data-analysis-row>
      <button type="button" className="block w-full px-4 py-3 pr-12 text-left hover:bg-(--zelt-hover)" onClick={() => onOpen(row.id)}>
        <span className="line-clamp-2 text-sm">{row.title || "Belge analizi"}</span>
        <span className="mt-1 flex flex-wrap items-center gap-2 text-xs text-(--zelt-label)">
          <span>{analysisAge(row.createdAt, now)}</span>
          <span>{row.topics} konu</span>
          {row.kind && <span className="rounded bg-(--zelt-tile) px-1.5">{row.kind}</span>}
          {row.reports > 0 && <span>{row.reports} rapor</span>}
          {row.doctrine > 0 && <span>{row.doctrine} doktrin</span>}
          {row.synthesis && <span>sentez</span>}
        </span>
      </button>
      <button type="button" title="Sil" aria-label="Sil" className="absolute top-2 right-2 rounded px-1.5 py-0.5 text-xs opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 hover:bg-(--zelt-hover)" onClick={() => onDelete(row.id)}>
        🗑
      </button>
    </li>
  );
});

export function DocumentArchive() {
  const { analyses, loading, deleteAnalysis } = useDocumentAnalyses();
  const router = useAppRouter();
  const wanted = useQueryParams().get("id");
  const rows = useMemo(() => analyses.map(readDocumentAnalysis).filter((r) => isJobId(r.id)), [analyses]);
  const now = useMemo(() => Date.now(), [rows]);
  useEffect(() => {
    if (wanted && isJobId(wanted)) router.replace(caseFilePath(wanted));
  }, [wanted, router]);
  const remove = async (id: string) => {
    if (!(await confirmDialog({ title: "Sil", message: "Bu belge analizini silmek istediğinize emin misiniz?", confirmLabel: "Sil", danger: true }))) return;
    try {
      await deleteAnalysis(id);
    } catch (e) {
      console.error("Belge analizi silinemedi:", e);
    }
  };
  return (
    <section className="mx-auto flex h-full min-h-0 w-full max-w-4xl flex-col" data-archive="document-analysis">
      <header className="px-6 pt-8 pb-4">
        <h1 className="font-serif text-2xl">Belge Analizlerim</h1>
        <p className="text-sm text-(--zelt-label)">Hukuki analiz ve araştırma sonuçlarınız</p>
      </header>
      {loading ? (
        <div className="flex justify-center py-10">
          <Spinner />
        </div>
      ) : rows.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-16 text-center" data-archive-empty>
          <h2 className="font-medium">Henüz hukuki analiz yok</h2>
          <p className="text-sm text-(--zelt-label)">Belge yüklediğinizde veya olay anlatımı yaptığınızda analizleriniz burada görünecek.</p>
          <AppLink href="/dashboard/search/document" className="mt-2 rounded-lg bg-(--color-btn-primary) px-4 py-2 text-sm text-(--color-btn-primary-text)">
            Hukuki Analiz Yap
          </AppLink>
        </div>
      ) : (
        <ul className="min-h-0 flex-1 list-none overflow-y-auto px-2" data-archive-list>
          {rows.map((r) => (
            <Row key={r.id} row={r} now={now} onOpen={(id) => router.replace(caseFilePath(id))} onDelete={(id) => void remove(id)} />
          ))}
        </ul>
      )}
    </section>
  );
}

export default DocumentArchive;
