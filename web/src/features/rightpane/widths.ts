// Widths of the right column, per mode, remembered across restarts under
// "zelt:right-widths". A drag changes the width in memory on every pointer
// move and writes storage once, when it ends; a reset drops the mode's width
// (back to its default) and writes at once.
import { create } from "zustand";

import { writeJson } from "../../services/storage";

export type ColumnMode = "doc" | "preview" | "sources";

export const WIDTHS_KEY = "zelt:right-widths";
export const MIN_WIDTH = 300;
export const CHAT_RESERVE = 420;
export const STRIP_WIDTH = 52;
const MODES: readonly ColumnMode[] = ["doc", "preview", "sources"];

type Widths = Partial<Record<ColumnMode, number>>;

// Unreadable storage, or a value that is not a positive whole number of
// pixels, gives no stored width for that mode.
export function loadWidths(): Widths {
  try {
    const raw = JSON.parse(localStorage.getItem(WIDTHS_KEY) ?? "null") as unknown;
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) return {};
    const out: Widths = {};
    for (const mode of MODES) {
      const v = (raw as Record<string, unknown>)[mode];
      if (typeof v === "number" && Number.isFinite(v) && v > 0) out[mode] = Math.round(v);
    }
    return out;
  } catch {
    return {};
  }
}

function saveWidths(widths: Widths): void {
  writeJson(WIDTHS_KEY, widths, { notify: false });
}

interface WidthsState {
  widths: Widths;
  dragging: boolean;
  setWidth(mode: ColumnMode, px: number): void;
  reset(mode: ColumnMode): void;
  setDragging(flag: boolean): void;
}

export const useRightPaneWidths = create<WidthsState>()((set, get) => ({
  widths: loadWidths(),
  dragging: false,
  setWidth: (mode, px) => set((s) => ({ widths: { ...s.widths, [mode]: px } })),
  reset(mode) {
    const widths = { ...get().widths };
    delete widths[mode];
    set({ widths });
    saveWidths(widths);
  },
  setDragging(flag) {
    const was = get().dragging;
    set({ dragging: flag });
    if (was && !flag) saveWidths(get().widths);
  },
}));

// The column's width in pixels for a row of the given inner width. A
// stored width never leaves the chat less than 420 pixels.
export function columnWidth(mode: ColumnMode | null, rowWidth: number, stored: number | undefined, extraWide = false): number {
  if (mode === null) return STRIP_WIDTH;
  if (stored !== undefined) return Math.max(0, Math.min(stored, rowWidth - CHAT_RESERVE));
  if (mode === "doc") return Math.round(rowWidth * 0.58);
  if (mode === "preview") return Math.round(rowWidth * 0.46);
  return extraWide ? 420 : 380;
}

// The width while dragging: the pointer moving left widens the column;
// clamped to [300, row - 420], the upper bound winning on a narrow row.
export function dragWidth(startWidth: number, startX: number, x: number, upper: number): number {
  return Math.round(Math.min(upper, Math.max(MIN_WIDTH, startWidth + startX - x)));
}
