import { useAppRouter } from "../services/router";
import { useToastStore, type ToastType } from "./toasts";

const STYLE: Record<ToastType, { icon: string; color: string }> = {
  success: { icon: "✓", color: "text-green-700 dark:text-green-400" },
  info: { icon: "i", color: "text-blue-700 dark:text-blue-300" },
  error: { icon: "!", color: "text-red-700 dark:text-red-400" },
};

export function ToastHost() {
  const toasts = useToastStore((s) => s.toasts);
  const remove = useToastStore((s) => s.removeToast);
  const router = useAppRouter();
  if (toasts.length === 0) return null;
  return (
    <div className="fixed right-4 top-16 z-50 flex w-80 flex-col gap-2" aria-live="polite">
      {toasts.map((t) => (
        <div
          key={t.id}
          role="status"
          data-toast={t.type}
          className={`zelt-toast flex gap-3 rounded-xl border border-(--color-border) bg-(--color-card) p-3 shadow-lg ${t.link ? "cursor-pointer" : ""}`}
          onClick={() => {
            if (!t.link) return;
            router.push(t.link);
            remove(t.id);
          }}
        >
          <span aria-hidden className={`font-bold ${STYLE[t.type].color}`}>
            {STYLE[t.type].icon}
          </span>
          <div className="min-w-0 flex-1">
            <p className={`text-sm font-medium ${STYLE[t.type].color}`}>{t.title}</p>
            {t.message && <p className="text-sm text-(--color-secondary)">{t.message}</p>}
          </div>
          <button
            type="button"
            aria-label="Kapat"
            className="text-(--color-muted)"
            onClick={(e) => {
              e.stopPropagation();
              remove(t.id);
            }}
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
