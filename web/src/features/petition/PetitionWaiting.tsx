// The petition job's waiting view: the flow animation at the current
// stage's phase and the stage list, with a way out that leaves the job
// running on the service.
import { PetitionFlowAnimation } from "./FlowAnimation";

export const STAGES: ReadonlyArray<[string, string, number]> = [
  ["submitting", "Belgeler sunucuya yükleniyor", 0],
  ["analyzing", "Belgeler okunuyor", 1],
  ["analyzing_done", "Hukuki konular belirlendi", 2],
  ["researching", "Emsal kararlar inceleniyor", 2],
  ["synthesizing", "Velorin çatısı kuruluyor", 3],
  ["writing", "Dilekçe yazılıyor", 4],
  ["completed", "Hazır", 4],
];

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

export function PetitionWaiting({
  stage,
  progress,
  files,
  uploading,
  error,
  onLeave,
}: {
  stage: string;
  progress: Record<string, unknown>;
  files: number;
  uploading: { done: number; total: number } | null;
  error: string | null;
  onLeave: () => void;
}) {
  const at = Math.max(0, STAGES.findIndex(([s]) => s === stage));
  const phase = STAGES[at][2];
  const topicsTotal = num(progress.topics_total);
  const topicsCount = num(progress.topics_count);
  return (
    <section className="mx-auto flex h-full w-full max-w-3xl flex-col gap-4 overflow-y-auto px-4 py-6" data-petition-waiting>
      <div>
        <h1 className="font-serif text-2xl">Dilekçen hazırlanıyor</h1>
        <p className="text-sm text-(--zelt-label)">Yaklaşık 10 dakika sürebilir. Hazır olduğunda bildirim alacaksın; taslaklarına kaydedilecek. Sayfayı kapatabilirsin.</p>
      </div>
      <div className="relative h-64 w-full overflow-hidden rounded-xl border border-(--color-border)" data-flow>
        <PetitionFlowAnimation faz={phase} belgeSayisi={files || undefined} konuSayisi={topicsTotal ?? topicsCount} />
      </div>
      {error && (
        <p role="alert" className="rounded-lg border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-800">
          {error}
        </p>
      )}
      <ol className="flex list-none flex-col gap-2 p-0" aria-label="Aşamalar">
        {STAGES.slice(0, -1).map(([id, label], i) => {
          const done = i < at;
          const current = i === at;
          return (
            <li key={id} className={`flex flex-col text-sm ${done || current ? "" : "text-(--zelt-label)"}`} data-stage={id} data-state={done ? "done" : current ? "current" : "pending"}>
              <span className="flex items-center gap-2">
                <span aria-hidden="true" className={`inline-flex h-4 w-4 items-center justify-center ${current ? "animate-spin" : ""}`}>
                  {done ? "✓" : current ? "◌" : "·"}
                </span>
                {id === "submitting" && current && uploading ? `Belgeler yükleniyor… ${uploading.done}/${uploading.total}` : label}
              </span>
              {id === "researching" && current && topicsTotal !== undefined && (
                <span className="ml-6 text-xs text-(--zelt-label)">
                  {num(progress.topics_done) ?? 0} / {topicsTotal} konu tamamlandı
                </span>
              )}
              {id === "analyzing" && done && topicsCount !== undefined && <span className="ml-6 text-xs text-(--zelt-label)">{topicsCount} hukuki konu çıkarıldı</span>}
            </li>
          );
        })}
      </ol>
      <button type="button" className="self-start text-sm text-(--color-accent)" onClick={onLeave}>
        Beklemeyi bırak — hazır olunca bildirim gelir
      </button>
    </section>
  );
}
