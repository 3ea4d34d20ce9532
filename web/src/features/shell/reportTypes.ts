// The report types in tab order: the first four are tabs, the last two sit
// in the "Diğer" menu.
export interface ReportType {
  type: string;
  label: string;
  research: string | null;
  newLabel: string | null;
}

export const REPORT_TYPES: readonly ReportType[] = [
  { type: "decision-analysis", label: "İçtihat Analizi", research: "analysis", newLabel: "Yeni içtihat analizi" },
  { type: "decision-search", label: "Karar Listesi", research: "decision", newLabel: "Yeni karar listesi" },
  { type: "article-research", label: "Doktrin Analizi", research: "article", newLabel: "Yeni doktrin analizi" },
  { type: "document-analysis", label: "Dosya Araştırmaları", research: "document", newLabel: "Yeni dosya araştırması" },
  { type: "comparative-analysis", label: "Yabancı mahkeme analizleri", research: "comparative", newLabel: "Yeni yabancı mahkeme analizi" },
  { type: "infaz-hesaplama", label: "İnfaz hesapları", research: null, newLabel: null },
];

// The type a report or research path belongs to, if any.
export function reportTypeOf(path: string): { type: ReportType; research: boolean } | null {
  let m = /^\/dashboard\/reports\/([^/]+)$/.exec(path);
  if (m) {
    const type = REPORT_TYPES.find((t) => t.type === m![1]);
    return type ? { type, research: false } : null;
  }
  m = /^\/dashboard\/search\/([^/]+)$/.exec(path);
  if (m) {
    const type = REPORT_TYPES.find((t) => t.research === m![1]);
    return type ? { type, research: true } : null;
  }
  return null;
}
