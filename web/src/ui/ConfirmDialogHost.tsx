import { useRef } from "react";

import { settleConfirm, useConfirmStore } from "./confirm";
import { Modal } from "./Modal";

export function ConfirmDialogHost() {
  const pending = useConfirmStore((s) => s.pending);
  const cancelRef = useRef<HTMLButtonElement>(null);

  if (!pending) return null;
  const r = pending.request;
  return (
    <Modal
      // A new request is a new dialog: focus and its return start afresh.
      key={pending.id}
      onClose={() => settleConfirm(false)}
      initialFocus={cancelRef}
      returnFocus={r.returnFocus}
      role="alertdialog"
      labelledBy="zelt-confirm-title"
      describedBy={r.message ? "zelt-confirm-message" : undefined}
      layer="z-[60]"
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
    </Modal>
  );
}
