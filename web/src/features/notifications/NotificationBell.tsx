import { useRef, useState } from "react";

import { BellIcon } from "../../ui/icons";
import { ageLabel, markNotificationsRead, openNotification, useNotificationStore } from "./store";
import { useOutsidePress } from "../../ui/useOutsidePress";

export function NotificationBell({ className = "", compact = false }: { className?: string; compact?: boolean }) {
  const items = useNotificationStore((s) => s.items);
  const enabled = useNotificationStore((s) => s.enabled);
  const setEnabled = useNotificationStore((s) => s.setEnabled);
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const unread = items.filter((i) => !i.read);

  useOutsidePress(ref, open, () => setOpen(false), { escape: true });

  return (
    <div ref={ref} className={`relative ${className}`}>
      <button
        type="button"
        title={compact ? "Bildirimler" : undefined}
        aria-label="Bildirimler"
        className="zelt-row flex items-center gap-2"
        onClick={() => setOpen((o) => !o)}
      >
        <BellIcon size={compact ? 18 : 15} />
        {!compact && <span>Bildirimler</span>}
        {unread.length > 0 &&
          (compact ? (
            <span className="h-2 w-2 rounded-full bg-(--color-accent)" data-testid="bell-dot" />
          ) : (
            <span className="rounded-full bg-(--color-accent) px-1.5 text-xs text-white" data-testid="bell-count">
              {unread.length > 9 ? "9+" : unread.length}
            </span>
          ))}
      </button>
      {open && (
        <div role="dialog" aria-label="Bildirimler" className="absolute bottom-full left-0 mb-2 flex max-h-[420px] w-[300px] flex-col rounded-xl border border-(--color-border) bg-(--color-card) shadow-xl">
          <div className="flex items-center justify-between px-3 py-2">
            <span className="text-sm font-semibold">Bildirimler</span>
            {unread.length > 0 && (
              <button type="button" className="text-xs text-(--color-accent)" onClick={() => void markNotificationsRead(unread.map((i) => i.id))}>
                Tümünü okundu say
              </button>
            )}
          </div>
          <div className="min-h-0 flex-1 overflow-auto">
            {items.length === 0 ? (
              <p className="px-3 py-4 text-sm text-(--color-muted)">Henüz bildirim yok.</p>
            ) : (
              items.map((i) => (
                <button
                  key={i.id}
                  type="button"
                  className="flex w-full flex-col px-3 py-2 text-left hover:bg-(--zelt-hover)"
                  onClick={() => {
                    setOpen(false);
                    openNotification(i);
                  }}
                >
                  <span className="flex w-full items-center gap-2">
                    {!i.read && <span className="h-1.5 w-1.5 shrink-0 rounded-full bg-(--color-accent)" />}
                    <span className={`flex-1 truncate text-sm ${i.read ? "" : "font-semibold"}`}>{i.title}</span>
                    <span className="text-xs text-(--color-muted)">{ageLabel(i.createdAt)}</span>
                  </span>
                  <span className="text-xs text-(--color-secondary)">{i.message}</span>
                </button>
              ))
            )}
          </div>
          <label className="flex items-center gap-2 border-t border-(--color-border) px-3 py-2 text-xs">
            <input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} />
            Rapor bitince haber ver
          </label>
        </div>
      )}
    </div>
  );
}
