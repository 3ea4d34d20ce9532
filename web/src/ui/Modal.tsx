// The one base of the page's dialogs: a backdrop over the whole window
// (a press on it closes), Escape caught before anything below sees it (so
// it closes this dialog only, not a menu or dialog beneath), the focus
// taken on opening and given back on closing.
import { useEffect, useRef, type ReactNode, type RefObject } from "react";

export interface ModalProps {
  onClose: () => void;
  // Where the focus goes on opening (default: the dialog box itself).
  initialFocus?: RefObject<HTMLElement | null>;
  // Where the focus returns on closing (default: what had it on opening).
  returnFocus?: HTMLElement | null;
  role?: "dialog" | "alertdialog";
  labelledBy?: string;
  describedBy?: string;
  layer?: string;
  className?: string;
  children: ReactNode;
}

export function Modal({ onClose, initialFocus, returnFocus, role = "dialog", labelledBy, describedBy, layer = "z-50", className = "", children }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const back = returnFocus ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null);
    (initialFocus?.current ?? box.current)?.focus();
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopImmediatePropagation();
      e.stopPropagation();
      e.preventDefault();
      close.current();
    };
    window.addEventListener("keydown", key, true);
    return () => {
      window.removeEventListener("keydown", key, true);
      if (back && back.isConnected) back.focus();
    };
    // Once per opening: the dialog's own re-renders keep the focus where it is.
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <div className={`fixed inset-0 ${layer} flex items-center justify-center bg-black/40`} onMouseDown={(e) => e.target === e.currentTarget && close.current()}>
      <div ref={box} tabIndex={-1} role={role} aria-modal="true" aria-labelledby={labelledBy} aria-describedby={describedBy} className={`outline-none ${className}`}>
        {children}
      </div>
    </div>
  );
}
