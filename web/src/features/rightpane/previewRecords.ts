// Preview records as the pane reads them. Records come from tool results
// and job documents, so every value is read through `asText` (objects give
// empty text, numbers their printed form): an odd record shows blanks
// instead of breaking the pane.
import { timeMillis } from "../../services/time";
import type { PreviewRecord } from "../chat";

type Rec = Record<string, unknown>;

export function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
  return "";
}

const obj = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

// A report source's decision id: its `id` when that is a number, else its
// `id_str` read as a number; none for text that is not a number, or 0.
export function sourcePointId(source: Rec): number | undefined {
  if (typeof source.id === "number" && Number.isFinite(source.id)) return source.id;
  if (typeof source.id_str !== "string" && typeof source.id_str !== "number") return undefined;
  const n = Number(String(source.id_str).trim());
  return Number.isFinite(n) && n !== 0 ? n : undefined;
}

export const FAILED_REPORT = "Rapor hazırlanırken bir hata oluştu.";
export const DONE_ELSEWHERE = "Araştırma tamamlandı. Detaylar için arşive bakın.";
const CASE_LIST_LIMIT = 20;

// What a "job" preview becomes once its job ends; null while it runs.
export function jobOutcome(job: Rec, preview: PreviewRecord): PreviewRecord | null {
  const title = asText(preview.query) || asText(preview.title);
  const url = asText(preview.url);
  if (job.status === "failed") return { type: "generic", title, content: FAILED_REPORT };
  if (job.status !== "completed") return null;
  const output = obj(job.output);
  const inputCollection = asText(obj(job.input).collection);
  if (output.answer !== undefined && output.answer !== null) {
    const sources = list(output.sources).map((entry) => {
      const s = obj(entry);
      const pointId = sourcePointId(s);
      const collection = asText(s.source_collection) || inputCollection;
      return {
        daire: asText(s.daire),
        esas_no: asText(s.esas_no),
        ...(pointId !== undefined ? { point_id: pointId } : {}),
        ...(collection ? { collection } : {}),
      };
    });
    // A literature report cites works: they go along so its citations link.
    const articles = Array.isArray(output.articles) ? { articles: output.articles } : {};
    return { type: "report", title, content: asText(output.answer), url: asText(job.detailUrl) || url, sources, ...articles };
  }
  if (Array.isArray(output.results)) {
    const cases = output.results.slice(0, CASE_LIST_LIMIT).map((entry) => {
      const r = obj(entry);
      return {
        point_id: r.id as number,
        collection: inputCollection || "ceza",
        daire: asText(r.daire),
        esas_no: asText(r.esas_no),
        karar_no: asText(r.karar_no),
        tarih: asText(r.tarih),
        summary: asText(r.summary).slice(0, 300),
      };
    });
    return { type: "cases", title: `${output.results.length} karar bulundu`, url, cases };
  }
  return { type: "generic", title, content: DONE_ELSEWHERE, url };
}

// Only web addresses leave the page through the link opener: anything else
// ("vscode:", "file:") would be handed to an outside program.
export function isWebAddress(url: unknown): url is string {
  return typeof url === "string" && /^https?:\/\/[^\s/]/i.test(url.trim());
}

export const SEARCH_MODE_LABELS: Record<string, string> = {
  report: "İçtihat analizi",
  literature: "Doktrin analizi",
  list: "Karar listesi",
  comparative: "Karşılaştırmalı",
  bgh_report: "BGH analizi",
};

export function searchModeLabel(mode: unknown): string {
  const m = asText(mode);
  return Object.hasOwn(SEARCH_MODE_LABELS, m) ? SEARCH_MODE_LABELS[m] : m;
}

const shortDate = new Intl.DateTimeFormat("tr-TR", { day: "2-digit", month: "short", year: "numeric" });

export function shortTurkishDate(value: unknown): string {
  const t = timeMillis(value);
  if (t === null) return "";
  try {
    return shortDate.format(new Date(t));
  } catch {
    return "";
  }
}

// The in-app route of a project.
export function projectPath(id: unknown): string {
  return "/dashboard/projects/" + encodeURIComponent(asText(id));
}
