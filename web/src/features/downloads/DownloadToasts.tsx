// The download toasts: lower right, newest last, with "Göster" for a saved
// file (the file manager shows it) and a close button.
import { invokeCommand } from "../../host/commands";
import { useDownloadToastStore } from "./store";

export function DownloadToasts() {
  const toasts = useDownloadToastStore((s) => s.toasts);
  const remove = useDownloadToastStore((s) => s.remove);
  if (toasts.length === 0) return null;
  return (
    <div className="fixed bottom-4 right-4 z-50 flex w-[340px] flex-col gap-2" aria-live="polite" data-download-toasts="">
      {toasts.map((t) => (
        <div
          key={t.id}
          role="status"
          data-download-toast={t.ok ? "ok" : "failed"}
          className="flex items-center gap-3 rounded-xl border border-(--color-border) bg-(--color-card) p-3 text-sm shadow-lg"
        >
          <span aria-hidden className={`font-bold ${t.ok ? "text-green-700 dark:text-green-400" : "text-amber-600 dark:text-amber-400"}`}>
            {t.ok ? "✓" : "⚠"}
          </span>
          <p className="min-w-0 flex-1 truncate text-(--color-secondary)">
            {t.ok ? "İndirildi: " : "İndirilemedi: "}
            <span className="font-medium text-(--color-foreground)" title={t.name}>
              {t.name}
            </span>
          </p>
          {t.ok && t.path && (
            <button
              type="button"
              className="shrink-0 font-medium text-(--color-accent) hover:underline"
              onClick={() => {
                invokeCommand("download_reveal", { path: t.path! }).catch(() => {});
                remove(t.id);
              }}
            >
              Göster
            </button>
          )}
          <button type="button" aria-label="Kapat" title="Kapat" className="shrink-0 text-(--color-muted)" onClick={() => remove(t.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
