// The preview pane: one record at a time with a back stack. A running job's
// record is replaced by its outcome once the job ends.
import {
  ArchiveIcon,
  ArrowLeftIcon,
  ArrowRightIcon,
  BookOpenIcon,
  CalculatorIcon,
  FileTextIcon,
  FoldersIcon,
  MagnifyingGlassIcon,
  ScalesIcon,
  SpinnerIcon,
  XIcon,
  type Icon,
} from "@phosphor-icons/react";
import { useEffect } from "react";

import { decisionLabel, useChatStore } from "../chat";
import { useJobDoc } from "../jobs";
import { useRouterStore } from "../../services/router";
import { PreviewBody } from "./PreviewBody";
import { asText, jobOutcome } from "./previewRecords";

const KIND_ICONS: Record<string, [Icon, string]> = {
  report: [FileTextIcon, "text-emerald-600"],
  case_detail: [BookOpenIcon, "text-blue-600"],
  cases: [MagnifyingGlassIcon, "text-purple-600"],
  calculation: [CalculatorIcon, "text-amber-600"],
  job: [SpinnerIcon, "text-(--color-accent) animate-spin"],
  user_archive: [ArchiveIcon, "text-emerald-600"],
  projects: [FoldersIcon, "text-indigo-600"],
  project_detail: [FoldersIcon, "text-indigo-600"],
  mevzuat_madde: [ScalesIcon, "text-rose-600"],
  mevzuat_search: [ScalesIcon, "text-rose-600"],
};

function KindIcon({ type }: { type: string }) {
  const [IconOf, colour] = Object.hasOwn(KIND_ICONS, type) ? KIND_ICONS[type] : [ScalesIcon, "text-(--color-muted)"];
  return (
    <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-(--color-surface)" aria-hidden>
      <IconOf size={16} weight="duotone" className={colour} />
    </span>
  );
}

// Follows the job of a "job" record and puts its outcome in its place.
function useJobFollowUp(): void {
  const record = useChatStore((s) => s.previewData);
  const jobId = record?.type === "job" && typeof record.jobId === "string" ? record.jobId : null;
  const job = useJobDoc(jobId);
  useEffect(() => {
    if (!job || !jobId) return;
    const chat = useChatStore.getState();
    const shown = chat.previewData;
    if (shown?.type !== "job" || shown.jobId !== jobId) return;
    const outcome = jobOutcome(job, shown);
    if (outcome) chat.openPreview(outcome);
  }, [job, jobId]);
}

export function PreviewPane({ backToClose = false }: { backToClose?: boolean }) {
  const record = useChatStore((s) => s.previewData);
  const stacked = useChatStore((s) => s.previewStack.length > 0);
  const navigate = useRouterStore((s) => s.navigate);
  useJobFollowUp();
  if (!record) return null;

  const chat = useChatStore.getState();
  const type = asText(record.type);
  const title = type === "case_detail" ? decisionLabel(record) : asText(record.title);
  const url = asText(record.url);

  return (
    <section className="zelt-preview flex h-full min-h-0 flex-col rounded-xl border border-(--color-border) bg-(--color-card)" aria-label="Önizleme">
      <header className="flex items-center gap-2 border-b border-(--color-border) p-2">
        {stacked ? (
          <button type="button" className="zelt-icon-btn" title="Geri" aria-label="Geri" onClick={() => chat.popPreview()}>
            <ArrowLeftIcon aria-hidden />
          </button>
        ) : (
          backToClose && (
            <button type="button" className="zelt-icon-btn" title="Kaynaklara dön" aria-label="Kaynaklara dön" onClick={() => chat.closePreview()}>
              <ArrowLeftIcon aria-hidden />
            </button>
          )
        )}
        <KindIcon type={type} />
        <h3 className="line-clamp-2 min-w-0 flex-1 text-sm font-medium">{title}</h3>
        {url && (
          <button type="button" className="zelt-btn-small inline-flex shrink-0 items-center gap-1 whitespace-nowrap" onClick={() => navigate(url)}>
            Detaylı İncele <ArrowRightIcon aria-hidden />
          </button>
        )}
        <button type="button" className="zelt-icon-btn" title="Kapat" aria-label="Önizlemeyi kapat" onClick={() => chat.closePreview()}>
          <XIcon aria-hidden />
        </button>
      </header>
      <div className={type === "case_detail" ? "flex min-h-0 flex-1 flex-col overflow-hidden" : "min-h-0 flex-1 overflow-y-auto p-3"}>
        <PreviewBody record={record} />
      </div>
    </section>
  );
}
