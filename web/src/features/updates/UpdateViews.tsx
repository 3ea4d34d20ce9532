// The update flow's faces: the card in the sidebar (and its icon in the
// rail), the row in the account menu and the floating prompt on screens
// without a sidebar. Release notes show as plain text.
import { ArrowCircleUpIcon, CircleNotchIcon, WarningIcon } from "@phosphor-icons/react";

import { percent, useUpdaterStore, type UpdaterState } from "./store";

const MOVE_TEXT =
  "Uygulama DMG'den ya da İndirilenler'den açılmış; bu haliyle güncellenemez. Uygulamalar klasörüne sürükleyip oradan açın.";
const MOVE_PROMPT_TEXT =
  "Uygulama DMG'den ya da İndirilenler'den açılmış; güncellemek için Uygulamalar klasörüne taşıyıp oradan aç.";

const pending = (s: UpdaterState["status"]) => s === "available" || s === "downloading" || s === "ready";

function installLabel(s: UpdaterState): string {
  if (s.status === "downloading") return `İndiriliyor… %${percent(s.progress)}`;
  if (s.status === "ready") return "Yeniden başlatılıyor…";
  return "Yükle ve yeniden başlat";
}

function useUpdater() {
  return useUpdaterStore();
}

export function UpdateCard({ compact = false }: { compact?: boolean }) {
  const s = useUpdater();
  const install = () => void s.install();
  if (compact) {
    if (!pending(s.status)) return null;
    const busy = s.status !== "available";
    return (
      <button
        type="button"
        className="zelt-row flex h-10 w-10 items-center justify-center rounded-lg text-(--color-accent)"
        title={`Yeni sürüm ${s.version} · yükle ve yeniden başlat`}
        aria-label="Güncellemeyi yükle"
        disabled={busy}
        onClick={install}
      >
        {busy ? <CircleNotchIcon size={20} className="animate-spin" /> : <ArrowCircleUpIcon size={20} />}
      </button>
    );
  }
  if (s.misplaced)
    return (
      <div role="status" className="m-2 rounded-lg border border-amber-400/60 bg-amber-100/60 p-3 text-xs text-amber-900 dark:bg-amber-900/20 dark:text-amber-200">
        <p className="flex items-center gap-1.5 font-semibold">
          <WarningIcon size={14} aria-hidden /> Uygulamalar klasörüne taşıyın
        </p>
        <p className="mt-1">{MOVE_TEXT}</p>
      </div>
    );
  if (s.status === "error" && s.update)
    return (
      <div role="status" className="m-2 rounded-lg border border-(--color-border) bg-(--color-card) p-3 text-xs">
        <p className="font-semibold">Güncelleme kurulamadı</p>
        <p className="mt-1 text-(--zelt-label)">{s.error}</p>
        <button type="button" className="zelt-btn-primary mt-2 w-full" onClick={install}>
          Tekrar dene
        </button>
      </div>
    );
  if (!pending(s.status)) return null;
  return (
    <div role="status" className="m-2 rounded-lg border border-(--color-border) bg-(--color-card) p-3 text-xs">
      <p className="font-semibold">Yeni sürüm hazır · {s.version}</p>
      {s.notes && <p className="mt-1 line-clamp-3 whitespace-pre-line text-(--zelt-label)">{s.notes}</p>}
      <button type="button" className="zelt-btn-primary mt-2 w-full" disabled={s.status !== "available"} onClick={install}>
        {installLabel(s)}
      </button>
    </div>
  );
}

export function UpdateMenuRow() {
  const s = useUpdater();
  const current = s.current || "…";
  if (pending(s.status))
    return (
      <div className="flex items-center justify-between gap-2 px-3 py-2 text-xs">
        <span>
          Sürüm {current} · {s.version} hazır
        </span>
        <button type="button" className="zelt-btn-small" disabled={s.status !== "available"} onClick={() => void s.install()}>
          {s.status === "available" ? "Güncelle" : s.status === "downloading" ? `%${percent(s.progress)}` : "Yeniden başlatılıyor…"}
        </button>
      </div>
    );
  const word =
    s.status === "checking" ? "Denetleniyor…" : s.status === "none" ? "Güncel" : s.status === "error" ? "Denetlenemedi" : "Güncellemeleri denetle";
  return (
    <button
      type="button"
      role="menuitem"
      className="zelt-row flex w-full items-center justify-between gap-2 px-3 py-2 text-left text-xs"
      title={s.status === "error" ? s.error : undefined}
      onClick={() => void s.check(true)}
    >
      <span>Sürüm {current}</span>
      <span className="text-(--zelt-label)">{word}</span>
    </button>
  );
}

export function UpdatePrompt() {
  const s = useUpdater();
  const failed = s.status === "error" && !!s.update;
  if (!failed && !pending(s.status)) return null;
  return (
    <div role="status" className="fixed right-4 top-12 z-40 w-[280px] rounded-xl border border-(--color-border) bg-(--color-card) p-3 text-xs shadow-xl">
      <p className="font-semibold">{failed ? "Güncelleme kurulamadı" : `Yeni sürüm hazır · ${s.version}`}</p>
      {s.misplaced ? (
        <p className="mt-1 text-(--zelt-label)">{MOVE_PROMPT_TEXT}</p>
      ) : (
        <button
          type="button"
          className="zelt-btn-primary mt-2 w-full"
          disabled={s.status === "downloading" || s.status === "ready"}
          onClick={() => void s.install()}
        >
          {failed ? "Tekrar dene" : installLabel(s)}
        </button>
      )}
    </div>
  );
}
