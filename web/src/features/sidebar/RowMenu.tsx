// A conversation row's menu: at the pointer (or under the options button),
// always inside the window; closes on a press elsewhere, Escape or when the
// window loses focus.
import { useEffect, useRef } from "react";

import { useOutsidePress } from "../../ui/useOutsidePress";

export const ROW_MENU_WIDTH = 188;

export function rowMenuPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.max(0, Math.min(x, width - 200)), top: Math.max(0, Math.min(y, height - 90)) };
}

export interface RowMenuProps {
  x: number;
  y: number;
  continued: boolean;
  onOpenLocal: () => void;
  onDelete: () => void;
  onClose: () => void;
}

export function RowMenu({ x, y, continued, onOpenLocal, onDelete, onClose }: RowMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsidePress(ref, true, onClose, { escape: true });
  useEffect(() => {
    window.addEventListener("blur", onClose);
    return () => window.removeEventListener("blur", onClose);
  }, [onClose]);
  const { left, top } = rowMenuPosition(x, y, window.innerWidth, window.innerHeight);
  const item = "zelt-row block w-full rounded px-3 py-1.5 text-left text-sm";
  return (
    <div ref={ref} role="menu" aria-label="Sohbet seçenekleri" className="fixed z-50 rounded-lg border border-(--color-border) bg-(--color-card) p-1 shadow-xl" style={{ left, top, width: ROW_MENU_WIDTH }}>
      {continued && (
        <button type="button" role="menuitem" className={item} onClick={onOpenLocal}>
          Yerel kaydı aç
        </button>
      )}
      <button type="button" role="menuitem" className={`${item} text-red-600 dark:text-red-400`} onClick={onDelete}>
        Sil
      </button>
    </div>
  );
}
