// A research job under a chat answer, followed live until its report is
// ready: progress while it runs, then "Raporu aç" (the preview pane) and the
// binding of the report to the conversation.
import { ArrowRightIcon, CheckCircleIcon, FileTextIcon, LinkIcon, WarningIcon, XIcon } from "@phosphor-icons/react";
import { useEffect, useRef, useState } from "react";

import { useBoundReportStore, useChatStore } from "../chat";
import { useJobDoc } from "./jobStore";
import { elapsedText, jobCardState, phaseText, progressRatio, type JobCardState } from "./jobState";

export interface ReportJobCardProps {
  jobId: string;
  yedekKonu?: string;
  yedekEtiket?: string;
  onYenidenBaslat?: () => void;
}

export const START_TIMEOUT_MS = 20_000;

const TITLE_SUFFIX: Record<JobCardState["durum"], string> = {
  bekliyor: " hazırlanıyor",
  calisiyor: " hazırlanıyor",
  hazir: " hazır",
  sonucsuz: ": sonuç bulunamadı",
  basarisiz: " hazırlanamadı",
  baslatilamadi: " başlatılamadı",
};

function StatusIcon({ durum }: { durum: JobCardState["durum"] }) {
  if (durum === "hazir") return <CheckCircleIcon className="text-emerald-600" weight="fill" aria-hidden />;
  if (durum === "basarisiz" || durum === "baslatilamadi") return <WarningIcon className="text-red-600" aria-hidden />;
  if (durum === "sonucsuz") return <WarningIcon className="text-(--color-muted)" aria-hidden />;
  return <FileTextIcon className="text-(--color-accent)" aria-hidden />;
}

function BindRow({ state, jobId }: { state: JobCardState; jobId: string }) {
  const conversationId = useChatStore((s) => s.conversationId);
  const bound = useBoundReportStore((s) => s.bagli);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const isBound = !!bound && (bound.jobId === jobId || (!!state.searchId && bound.searchId === state.searchId));

  const bind = async () => {
    if (!conversationId) return;
    setBusy(true);
    setError("");
    try {
      await useBoundReportStore.getState().bagla(conversationId, state.searchId ? { searchId: state.searchId } : { jobId });
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "Rapor sohbete bağlanamadı.");
    } finally {
      setBusy(false);
    }
  };

  if (isBound)
    return (
      <span className="zelt-job-chip inline-flex items-center gap-1 rounded-full border border-(--color-border) px-2 py-0.5 text-sm">
        <LinkIcon aria-hidden /> Sohbete bağlı — sorunuzu yazın
        <button type="button" title="Bağlantıyı kaldır" aria-label="Bağlantıyı kaldır" onClick={() => useBoundReportStore.getState().kaldir()}>
          <XIcon aria-hidden />
        </button>
      </span>
    );
  if (!conversationId) return null;
  return (
    <>
      <button type="button" className="zelt-btn" disabled={busy} onClick={() => void bind()}>
        {busy ? "Bağlanıyor…" : "Bu rapor hakkında sor"}
      </button>
      {error && <p className="zelt-job-error w-full text-red-600">{error}</p>}
    </>
  );
}

// The bar's filled part. A change of a stage eases over a second; the
// clock's creep, a pixel or two each second, is drawn at once: eased, it
// would repaint the bar every frame for as long as the job runs.
const EASED_CHANGE = 0.02;
function ProgressFill({ ratio }: { ratio: number }) {
  const last = useRef(ratio);
  const easingUntil = useRef(0);
  if (Math.abs(ratio - last.current) >= EASED_CHANGE) easingUntil.current = Date.now() + 1000;
  last.current = ratio;
  const easing = Date.now() < easingUntil.current;
  return <div className={`h-1 rounded bg-(--color-accent) ${easing ? "transition-[width] duration-1000 ease-out" : ""}`} style={{ width: `${ratio * 100}%` }} />;
}

export function ReportJobCard({ jobId, yedekKonu, yedekEtiket, onYenidenBaslat }: ReportJobCardProps) {
  const doc = useJobDoc(jobId);
  const [timedOut, setTimedOut] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const arrived = doc !== null;

  useEffect(() => {
    setTimedOut(false);
  }, [jobId]);
  useEffect(() => {
    if (arrived) return;
    const timer = setTimeout(() => setTimedOut(true), START_TIMEOUT_MS);
    return () => clearTimeout(timer);
  }, [jobId, arrived]);

  const state = jobCardState(doc, jobId, { konu: yedekKonu, timedOut: timedOut && !arrived, yedekEtiket });
  const live = state.durum === "bekliyor" || state.durum === "calisiyor";
  useEffect(() => {
    if (!live) return;
    setNow(Date.now());
    const tick = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(tick);
  }, [live]);

  const started = state.baslangic;
  const end = live ? now : (state.bitis ?? now);
  const seconds = started !== null ? Math.max(0, (end - started) / 1000) : 0;
  const ratio = progressRatio(state.durum, state.aktifAsama, state.stages.length, seconds, state.expectedSeconds);
  const failedLook = state.durum === "basarisiz" || state.durum === "baslatilamadi";
  const border = failedLook ? "border-red-400" : state.durum === "calisiyor" ? "border-(--color-accent)" : "border-(--color-border)";

  const openReport = () =>
    useChatStore.getState().openPreview({ type: "job", title: state.etiket, jobId, query: state.konu, url: state.url });

  return (
    <div className={`zelt-job-card rounded-xl border p-3 ${border}`} data-rapor-durum={state.durum}>
      <div className="flex items-center gap-2">
        <StatusIcon durum={state.durum} />
        <strong className="flex-1">{state.etiket + TITLE_SUFFIX[state.durum]}</strong>
        {started !== null && state.durum !== "baslatilamadi" && (
          <span className="text-xs text-(--color-muted)">{elapsedText(seconds, !live)}</span>
        )}
      </div>
      {state.konu && <p className="line-clamp-2 text-sm">{state.konu}</p>}
      {live && (
        <>
          <div
            role="progressbar"
            aria-label="Rapor hazırlanıyor"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(ratio * 100)}
            className="zelt-job-bar mt-2 h-1 rounded bg-(--color-border)"
            // The bar's width eases every second for as long as the job
            // runs; sized by the card alone, only the bar is laid out and
            // repainted each frame, not the chat around it.
            style={{ contain: "size layout" }}
          >
            <ProgressFill ratio={ratio} />
          </div>
          <p className="animate-pulse text-sm">{phaseText(state.durumMetni, ratio)}</p>
          <p className="text-xs text-(--color-muted)">Bitince bildirim gelir ve arşivinize kaydedilir; bu sohbete devam edebilirsiniz.</p>
        </>
      )}
      {state.durum === "hazir" && (
        <>
          {state.kisaOzet && <p className="line-clamp-4 text-sm">{state.kisaOzet}</p>}
          <div className="mt-2 flex flex-wrap items-center gap-2">
            <button type="button" className="zelt-btn-primary inline-flex items-center gap-1" onClick={openReport}>
              Raporu aç <ArrowRightIcon aria-hidden />
            </button>
            <BindRow state={state} jobId={jobId} />
          </div>
        </>
      )}
      {state.durum === "sonucsuz" && (
        <p className="text-sm">Bu konuda rapora dayanak olacak sonuç bulunamadı. Konuyu daraltıp ya da farklı terimlerle yeniden deneyebilirsiniz.</p>
      )}
      {failedLook && (
        <p className="text-sm">
          {state.durum === "basarisiz" ? "Rapor hazırlanırken bir hata oluştu. " : "Rapor başlatılamadı; sunucu işi kaydetmedi. "}
          {onYenidenBaslat
            ? state.durum === "basarisiz"
              ? "Raporu yeniden başlatabilirsiniz."
              : "Yeniden deneyebilirsiniz."
            : state.durum === "basarisiz"
              ? "Biraz sonra yeniden başlatabilirsiniz."
              : "Biraz sonra yeniden deneyebilirsiniz."}
          {onYenidenBaslat && (
            <button type="button" className="zelt-btn ml-2" onClick={onYenidenBaslat}>
              {state.durum === "basarisiz" ? "Yeniden başlat" : "Yeniden dene"}
            </button>
          )}
        </p>
      )}
    </div>
  );
}
