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
// number in range (1 up to the number of sources, when there are any).
export function sourceNumber(raw: unknown, sourceCount: number): number | null {
  if (typeof raw !== "string" || !/^[1-9]\d{0,5}$/.test(raw)) return null;
  const n = Number(raw);
  return sourceCount > 0 && n > sourceCount ? null : n;
}

export function chipIndex(raw: unknown, chipCount: number): number | null {
  if (typeof raw !== "string" || !/^\d{1,6}$/.test(raw)) return null;
  const n = Number(raw);
  return n < chipCount ? n : null;
}
