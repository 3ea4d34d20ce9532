import { createContext } from "react";

import type { CitationChip } from "./advancedReport";
import type { CaseSource } from "./linkCitations";

export interface ReportContextValue {
  isStreaming: boolean;
  sources: readonly CaseSource[];
  chips: readonly CitationChip[];
  // Null when the screen gave no handler: links then stay inert.
  onCitationClick: ((index: number, highlight: string) => void) | null;
}

export const ReportContext = createContext<ReportContextValue>({
  isStreaming: false,
  sources: [],
  chips: [],
  onCitationClick: null,
});

// A source number from a report's markup, or null unless it is a whole
// number from 1 up.
export function markerNumber(raw: unknown): number | null {
  return typeof raw === "string" && /^[1-9]\d{0,5}$/.test(raw) ? Number(raw) : null;
}

export function chipIndex(raw: unknown, chipCount: number): number | null {
  if (typeof raw !== "string" || !/^\d{1,6}$/.test(raw)) return null;
  const n = Number(raw);
  return n < chipCount ? n : null;
}
