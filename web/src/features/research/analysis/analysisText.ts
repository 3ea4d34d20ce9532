// The case-law report's text rules: its two sections, the names of its
// source rows, the progress steps of each variant and when a result can be
// deepened.
import { swissCourtLabel } from "../../readers/courtLabels";
import type { DecisionItem } from "../items";
import { institutionLabel } from "../pickers/institutions";

export const KARAR_MARKER = "<!-- KARAR_ANALIZI -->";
export const SOURCE_COLOURS = ["#4caf50", "#9c27b0", "#ff9800", "#2196f3", "#e91e63", "#ffc107"];
export const sourceColour = (i: number) => SOURCE_COLOURS[i % SOURCE_COLOURS.length];

// Before the marker the doctrine section, after it the case-law section; an
// answer without the marker is all doctrine.
export function splitSections(answer: string): { doctrine: string; caseLaw: string } {
  const at = answer.indexOf(KARAR_MARKER);
  if (at < 0) return { doctrine: answer, caseLaw: "" };
  return { doctrine: answer.slice(0, at).trim(), caseLaw: answer.slice(at + KARAR_MARKER.length).trim() };
}

export const caseName = (dava_adi: string) => dava_adi.replace(/^(?:CASE OF|AFFAIRE)\s+/i, "");

// A source row's two lines.
export function sourceLines(d: DecisionItem): [string, string] {
  const col = d.source_collection;
  if (d.kurum) return [institutionLabel(d.kurum), d.baslik || d.karar_no];
  if (d.dava_adi) return [caseName(d.dava_adi), d.daire === "Bilinmiyor" ? "" : d.daire];
  if (col === "swiss") return [swissCourtLabel(d.court || d.daire), d.esas_no];
  return [d.daire && d.daire !== "Bilinmiyor" ? d.daire : "N/A", d.esas_no];
}

export type Variant = "chronological" | "doctrine" | "report";

const STEPS: Record<Variant, ReadonlyArray<{ id: string; title: string }>> = {
  chronological: [
    { id: "query_expansion", title: "Sorgu analiz ediliyor" },
    { id: "search", title: "5 dönem aranıyor" },
    { id: "rerank", title: "Sonuçlar sıralanıyor" },
    { id: "period_reports", title: "Dönem raporları hazırlanıyor" },
    { id: "answer", title: "Sentez raporu oluşturuluyor" },
  ],
  doctrine: [
    { id: "query_expansion", title: "Sorgu analiz ediliyor" },
    { id: "articles", title: "Makaleler aranıyor" },
    { id: "search", title: "Kararlar taranıyor" },
    { id: "rerank", title: "Sonuçlar sıralanıyor" },
    { id: "answer", title: "Rapor hazırlanıyor" },
  ],
  report: [
    { id: "query_expansion", title: "Sorgu analiz ediliyor" },
    { id: "search", title: "Kararlar taranıyor" },
    { id: "rerank", title: "Sonuçlar sıralanıyor" },
    { id: "answer", title: "Rapor hazırlanıyor" },
  ],
};
export const stepsOf = (v: Variant) => STEPS[v];

export function progressTitle(v: Variant, hasWorks: boolean): string {
  if (v === "doctrine") return "Derin Araştırma";
  if (v === "chronological") return "Kronolojik Analiz";
  return hasWorks ? "İleri İçtihat Analizi" : "İçtihat Analizi";
}

export interface DeepenFacts {
  status: string;
  jobId: string | null;
  engine: string | null;
  doctrine: boolean;
  chronological: boolean;
  collections: readonly string[];
}

export const canDeepen = (f: DeepenFacts) => f.status === "completed" && !!f.jobId && f.engine === "standart" && !f.doctrine && !f.chronological && f.collections.length === 1;

// The institution-or-chamber title of a similar-decision list.
export function similarTitle(d: DecisionItem): string {
  if (d.kurum) return `${institutionLabel(d.kurum)} ${d.karar_no}`.replace(/\s+/g, " ").trim() + " ile benzer kararlar";
  return `${d.daire !== "Bilinmiyor" ? d.daire : d.court || d.daire} ${d.esas_no} ile benzer kararlar`;
}
