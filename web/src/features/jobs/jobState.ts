// What a research job card shows, computed from the job's database record:
// its label, state, stage, progress share, elapsed-time text and the screen
// that opens the finished report. Pure functions, so the card and the tests
// share one reading of the record.

export type JobDoc = Record<string, unknown>;

export type JobDurum = "bekliyor" | "calisiyor" | "basarisiz" | "sonucsuz" | "hazir" | "baslatilamadi";

export const STANDARD_STAGES = ["query_expansion", "search", "rerank", "answer"] as const;
export const AGENT_STAGES = ["anlama", "bulma", "okuma", "kontrol", "yazim"] as const;
const AGENT_SECONDS = 420;
const STANDARD_SECONDS = 150;

export interface JobCardState {
  etiket: string;
  konu: string;
  durum: JobDurum;
  stages: readonly string[];
  aktifAsama: number;
  expectedSeconds: number;
  durumMetni: string;
  baslangic: number | null;
  bitis: number | null;
  kaynakSayisi: number;
  kisaOzet: string;
  searchId: string;
  url: string;
}

const obj = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const text = (v: unknown): string => (typeof v === "string" ? v : "");

// A time as the service stores it (the one reading in services/time).
import { timeMillis } from "../../services/time";

export { timeMillis };

export function jobMode(doc: JobDoc): string {
  return text(doc.mode) || text(obj(doc.input).mode) || "report";
}

export function jobEngine(doc: JobDoc): string {
  return text(doc.engineUsed) || text(obj(doc.input).engine);
}

export function jobLabel(mode: string, engine: string): string {
  if (mode === "literature") return "Doktrin Analizi";
  if (mode === "report" && engine === "ileri") return "İleri düzey rapor";
  if (mode === "list") return "Karar Listesi";
  if (mode === "comparative") return "Karşılaştırmalı Analiz";
  return "İçtihat Raporu";
}

const SCREENS: Record<string, string> = {
  report: "/dashboard/search/analysis",
  academic: "/dashboard/search/analysis",
  chronological: "/dashboard/search/analysis",
  bgh_report: "/dashboard/search/analysis",
  list: "/dashboard/search/decision",
  comparative: "/dashboard/search/comparative",
  literature: "/dashboard/search/article",
};

export function jobReportUrl(mode: string, jobId: string, detailUrl?: string): string {
  if (detailUrl) return detailUrl;
  const screen = Object.hasOwn(SCREENS, mode) ? SCREENS[mode] : "/dashboard/search/analysis";
  return `${screen}?jobId=${encodeURIComponent(jobId)}`;
}

export function jobDurum(doc: JobDoc | null, timedOut: boolean): JobDurum {
  if (!doc) return timedOut ? "baslatilamadi" : "bekliyor";
  const status = doc.status;
  if (status === "processing") return "calisiyor";
  if (status === "failed") return "basarisiz";
  if (status === "completed") return doc.noResults ? "sonucsuz" : "hazir";
  return "bekliyor";
}

export function jobCardState(
  doc: JobDoc | null,
  jobId: string,
  options: { konu?: string; timedOut?: boolean; yedekEtiket?: string } = {},
): JobCardState {
  const d = doc ?? {};
  const input = obj(d.input);
  const mode = jobMode(d);
  const engine = jobEngine(d);
  const durum = jobDurum(doc, options.timedOut === true);
  const agent = mode === "literature" || engine === "ileri";
  const stages = agent ? AGENT_STAGES : STANDARD_STAGES;
  const progress = obj(d.progress);
  const stageName = text(progress.stage) || text(progress.asama);
  let aktifAsama = stages.indexOf(stageName as never);
  if (durum === "calisiyor") aktifAsama = Math.max(0, aktifAsama);
  if (durum === "hazir") aktifAsama = stages.length;
  const output = obj(d.output);
  const list = Array.isArray(output.sources) ? output.sources : Array.isArray(output.articles) ? output.articles : [];
  return {
    etiket: doc ? jobLabel(mode, engine) : options.yedekEtiket || jobLabel(mode, engine),
    konu: options.konu && !text(input.query) ? options.konu : "",
    durum,
    stages,
    aktifAsama,
    expectedSeconds: agent ? AGENT_SECONDS : STANDARD_SECONDS,
    durumMetni: durum === "bekliyor" ? "Sıraya alındı" : "",
    baslangic: timeMillis(d.createdAt) ?? timeMillis(d.startedAt),
    bitis: timeMillis(d.completedAt),
    kaynakSayisi: durum === "hazir" ? list.length : 0,
    kisaOzet: text(d.kisaOzet),
    searchId: text(d.searchId),
    url: durum === "hazir" ? jobReportUrl(mode, jobId, text(d.detailUrl)) : "",
  };
}

// The share of the work done, 0..1. While running it follows the time spent
// against the expected duration, but stays inside the active stage's band
// (never reaching the next stage's share before that stage starts) and
// shows at least 6 %.
export function progressRatio(durum: JobDurum, stage: number, stageCount: number, elapsedSeconds: number, expectedSeconds = 180): number {
  if (durum === "hazir") return 1;
  if (durum !== "calisiyor") return 0.04;
  const n = Math.max(1, stageCount);
  const k = Math.max(0, stage);
  const lower = k / n;
  const upper = (k + 1) / n - 0.03;
  const byTime = Math.min(0.97, elapsedSeconds / (expectedSeconds > 0 ? expectedSeconds : 180));
  return Math.max(0.06, Math.min(upper, Math.max(lower, byTime)));
}

export function phaseText(durumMetni: string, ratio: number): string {
  if (durumMetni) return durumMetni;
  if (ratio < 0.3) return "Araştırma hazırlanıyor";
  if (ratio < 0.75) return "Kaynaklar inceleniyor";
  return "Rapor yazılıyor";
}

const two = (n: number) => String(n).padStart(2, "0");

export function elapsedText(seconds: number, finished = false): string {
  const s = Math.max(0, Math.floor(seconds));
  let out: string;
  if (s < 60) out = `${s} sn`;
  else if (s < 3600) out = `${Math.floor(s / 60)} dk ${two(s % 60)} sn`;
  else out = `${Math.floor(s / 3600)} sa ${two(Math.floor((s % 3600) / 60))} dk`;
  return finished ? `${out} sürdü` : out;
}
