// The progress view every research screen shows while its job runs: title,
// description, steps (or the screen's own element), a clock, cancel, and
// the small game with a compact progress card and rotating facts.
import { useEffect, useRef, useState, type ReactNode } from "react";

import "../research.css";
import { FACTS } from "./facts";
import { LawyerGame } from "./LawyerGame";
import { clockText, useNow } from "./timedSteps";
import { WorkingSteps, type Step } from "./WorkingSteps";

export interface ProcessingViewProps {
  title: string;
  subtitle?: string;
  description?: ReactNode;
  steps?: Step[];
  isComplete?: boolean;
  onCancel?: () => void;
  onViewResults?: () => void;
  estimatedTime?: string;
  custom?: ReactNode;
  oyunGizle?: boolean;
}

// Seconds since the view was first shown, frozen once the job completes.
function useElapsed(complete: boolean): number {
  const shownAt = useRef(Date.now());
  const now = useNow(!complete);
  const [final, setFinal] = useState<number | null>(null);
  useEffect(() => {
    if (complete && final === null) setFinal(Math.floor((Date.now() - shownAt.current) / 1000));
  }, [complete, final]);
  return final ?? Math.floor((now - shownAt.current) / 1000);
}

function RotatingFact() {
  const [i, setI] = useState(0);
  const [fading, setFading] = useState(false);
  useEffect(() => {
    let fade: ReturnType<typeof setTimeout> | undefined;
    const t = setInterval(() => {
      setFading(true);
      fade = setTimeout(() => {
        setI((n) => (n + 1) % FACTS.length);
        setFading(false);
      }, 350);
    }, 7000);
    return () => {
      clearInterval(t);
      clearTimeout(fade);
    };
  }, []);
  const fact = FACTS[i];
  return (
    <div className={`rounded-lg bg-(--zelt-tile) p-3 text-xs transition-opacity duration-300 ${fading ? "opacity-0" : "opacity-100"}`} data-fact>
      <div className="mb-1 font-medium">Biliyor muydunuz?</div>
      <p>{fact.text}</p>
      <p className="mt-1 text-(--zelt-label)">{fact.source}</p>
    </div>
  );
}

function CompactCard({ title, subtitle, steps, isComplete, elapsed, onViewResults }: ProcessingViewProps & { elapsed: number }) {
  return (
    <aside className="flex w-full shrink-0 flex-col gap-3 rounded-xl border border-(--color-border) bg-(--color-card) p-4 lg:w-[280px]" data-compact-card>
      <div>
        <div className="font-medium">{isComplete ? "Tamamlandı" : title}</div>
        <div className="text-xs text-(--zelt-label)">{isComplete ? clockText(elapsed) : subtitle || "Analiz devam ediyor..."}</div>
      </div>
      <ul className="flex list-none flex-col gap-1.5 text-xs">
        {(steps ?? []).map((s) => (
          <li key={s.id} className="flex items-center gap-2">
            <span className={`h-2 w-2 rounded-full ${s.status === "done" ? "bg-emerald-600" : s.status === "active" ? "animate-pulse bg-(--color-accent)" : "bg-(--color-border)"}`} />
            <span className={s.status === "active" ? "zelt-shimmer" : ""}>{s.title}</span>
          </li>
        ))}
      </ul>
      {isComplete ? (
        <div className="flex flex-col gap-2 text-sm">
          <div className="font-medium">Analiz Tamamlandı</div>
          <div className="text-xs">Sonuçlarınız hazır, görüntüleyebilirsiniz.</div>
          {onViewResults && (
            <button type="button" className="rounded-lg bg-(--color-btn-primary) px-3 py-1.5 text-(--color-btn-primary-text)" onClick={onViewResults}>
              Sonuçları Gör
            </button>
          )}
          <div className="text-xs text-(--zelt-label)">{clockText(elapsed)} sürede tamamlandı</div>
        </div>
      ) : (
        <>
          <RotatingFact />
          <div className="font-mono text-sm" data-clock>
            {clockText(elapsed)}
          </div>
        </>
      )}
    </aside>
  );
}

export function ProcessingView(props: ProcessingViewProps) {
  const { title, subtitle, description, steps = [], isComplete = false, onCancel, estimatedTime = "60-90 saniye", custom, oyunGizle = false } = props;
  const elapsed = useElapsed(isComplete);
  const [game, setGame] = useState(false);
  const cancel = !isComplete && onCancel && (
    <button type="button" className="self-center rounded-lg border border-(--color-border) px-4 py-1.5 text-sm" onClick={onCancel}>
      İptal
    </button>
  );
  if (game)
    return (
      <section className="mx-auto flex w-full max-w-5xl flex-col gap-4 p-6 lg:flex-row" data-processing="game">
        <div className="min-w-0 flex-1">
          <button type="button" className="mb-2 text-sm text-(--zelt-label)" onClick={() => setGame(false)}>
            ← Oyunu kapat
          </button>
          <LawyerGame />
        </div>
        <div className="flex flex-col gap-3">
          <CompactCard {...props} elapsed={elapsed} />
          {cancel}
        </div>
      </section>
    );
  return (
    <section className="mx-auto flex w-full max-w-3xl flex-col gap-5 p-6" data-processing="main">
      {description && (
        <div className="font-serif text-base leading-relaxed">
          <div>{description}</div>
          <p className="mt-2 text-sm text-(--zelt-label)">Sorgunuzun kapsamına göre bir ila birkaç dakika sürebilir. Tamamlandığında bildirim alacaksınız.</p>
        </div>
      )}
      {custom}
      {!description && !custom && (
        <div className="flex flex-col items-center gap-2 text-center">
          {steps.length === 0 && <span className="h-8 w-8 animate-spin rounded-full border-2 border-(--color-accent) border-t-transparent" data-spinner />}
          <h2 className="font-serif text-xl">{title}</h2>
          {subtitle && <p className="text-sm text-(--zelt-label)">{subtitle}</p>}
          {steps.length === 0 && <p className="text-sm text-(--zelt-label)">Bu işlem yaklaşık {estimatedTime} sürebilir</p>}
        </div>
      )}
      {!custom && steps.length > 0 && <WorkingSteps steps={steps} isComplete={isComplete} />}
      <div className="h-5 w-[7ch] self-center text-center font-mono text-sm text-(--zelt-label) [contain:strict]" data-clock>
        {clockText(elapsed)}
      </div>
      {!isComplete && !oyunGizle && (
        <button type="button" className="rounded-xl border border-(--color-border) bg-(--color-card) p-4 text-left hover:bg-(--zelt-hover)" onClick={() => setGame(true)} data-game-card>
          <div className="font-medium">Beklerken kısa bir oyun oynamak ister misiniz?</div>
          <div className="text-sm text-(--zelt-label)">Kanun kitaplarından kaçın, içtihatları toplayın</div>
        </button>
      )}
      {cancel}
    </section>
  );
}

export default ProcessingView;
