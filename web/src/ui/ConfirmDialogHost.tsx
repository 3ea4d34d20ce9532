import { useEffect, useRef } from "react";

import { settleConfirm, useConfirmStore } from "./confirm";

export function ConfirmDialogHost() {
  const pending = useConfirmStore((s) => s.pending);
  const cancelRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!pending) return;
    const returnFocus = pending.request.returnFocus;
    cancelRef.current?.focus();
    // Captured on the window before anything else sees it, so an Escape
    // closes this dialog only and not a menu or dialog below it.
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopImmediatePropagation();
      e.stopPropagation();
      e.preventDefault();
      settleConfirm(false);
    };
    window.addEventListener("keydown", key, true);
    return () => {
      window.removeEventListener("keydown", key, true);
      if (returnFocus && returnFocus.isConnected) returnFocus.focus();
    };
  }, [pending]);

  if (!pending) return null;
  const r = pending.request;
  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-black/40" onMouseDown={(e) => e.target === e.currentTarget && settleConfirm(false)}>
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="zelt-confirm-title"
        aria-describedby={r.message ? "zelt-confirm-message" : undefined}
        className="w-[340px] rounded-2xl bg-(--color-card) p-5 shadow-xl"
      >
        <h2 id="zelt-confirm-title" className="text-base font-semibold">
          {r.title}
        </h2>
        {r.message && (
          <p id="zelt-confirm-message" className="mt-2 whitespace-pre-line text-sm text-(--color-secondary)">
            {r.message}
          </p>
        )}
        <div className="mt-5 flex justify-end gap-2">
          <button ref={cancelRef} type="button" className="zelt-btn" onClick={() => settleConfirm(false)}>
            {r.cancelLabel ?? "Vazgeç"}
          </button>
          <button type="button" className={r.danger ? "zelt-btn-danger" : "zelt-btn-primary"} onClick={() => settleConfirm(true)}>
            {r.confirmLabel ?? "Tamam"}
          </button>
        </div>
      </div>
    </div>
  );
}
