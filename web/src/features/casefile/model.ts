// Pure readings of a case file record: its names, its topics' states, what
// is stale, which view opens first, and the draft made from its petition.
import { timeMillis } from "../../services/time";

type Rec = Record<string, unknown>;
export const text = (v: unknown) => (typeof v === "string" ? v : "");
export const obj = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
export const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
export const millis = (v: unknown) => timeMillis(v) ?? 0;

export const RUNNING_FOR_MS = 15 * 60 * 1000;

export const TOPIC_SOURCES: ReadonlyArray<[string, string]> = [
  ["ceza", "Yargıtay Ceza"],
  ["hukuk", "Yargıtay Hukuk"],
  ["idare", "Danıştay"],
  ["anayasa", "AYM"],
  ["aihm", "AİHM"],
  ["uyusmazlik", "Uyuşmazlık"],
  ["regulatory", "Kurul Kararları"],
];
export const sourceName = (key: string) => TOPIC_SOURCES.find(([k]) => k === key)?.[1] ?? key;

export const topicsOf = (rec: Rec): Rec[] => list(rec.topics).map(obj);
export const hasReport = (t: Rec) => text(t.reportAnswer).trim() !== "";
export const decisionsOf = (t: Rec) => (typeof t.totalFound === "number" && t.totalFound > 0 ? t.totalFound : list(t.reportSources).length);

export function fileTitle(rec: Rec): string {
  return text(rec.title) || text(rec.belge_ozeti) || text(rec.userIntent) || text(rec.belge_turu) || "Dosya";
}

export const pagesOf = (s: string) => Math.max(1, Math.round(s.length / 1600));

// A topic whose job started less than fifteen minutes ago still runs.
export function jobRunning(jobId: unknown, startedAt: unknown, now: number): boolean {
  return !!text(jobId) && now - millis(startedAt) < RUNNING_FOR_MS;
}

export function synthesisRunning(rec: Rec, busy: string | null, now: number): boolean {
  return busy === "sentez" || jobRunning(rec.synthesisJobId, rec.synthesisStartedAt, now);
}

export function topicRunning(t: Rec, index: number, busy: string | null, bulk: Set<string>, now: number): boolean {
  return busy === `konu-${index}` || bulk.has(text(t.baslik).trim().toLocaleLowerCase("tr-TR")) || jobRunning(t.researchJobId, t.researchStartedAt, now);
}

const latestResearch = (rec: Rec) => Math.max(0, ...topicsOf(rec).map((t) => millis(t.researchedAt)));
export const waitingNewTopics = (rec: Rec) => topicsOf(rec).filter((t) => t.eklenmeAni && !hasReport(t)).length;

export function synthesisStale(rec: Rec): boolean {
  if (!text(rec.synthesisReport)) return false;
  const at = millis(rec.synthesisCompletedAt);
  if (latestResearch(rec) > at) return true;
  return millis(rec.belgelerUpdatedAt) > at && waitingNewTopics(rec) === 0;
}

export function petitionStale(rec: Rec): boolean {
  if (!text(rec.petitionText)) return false;
  const at = millis(rec.petitionGeneratedAt);
  if (latestResearch(rec) > at || millis(rec.synthesisCompletedAt) > at) return true;
  return millis(rec.belgelerUpdatedAt) > at && waitingNewTopics(rec) === 0;
}

export type ViewKind = "petition" | "izahat" | "sentez" | "talep" | "belge" | "konu" | "madde" | "case";
export interface View {
  kind: ViewKind;
  index?: number;
  item?: Rec; // a decision
  collection?: string;
  highlight?: string; // the cited passage, marked in the decision's text
}

export function firstView(rec: Rec): View | null {
  if (text(rec.petitionText)) return { kind: "petition" };
  if (text(rec.synthesisReport)) return { kind: "sentez" };
  if (text(rec.izahat)) return { kind: "izahat" };
  return null;
}

export function articleName(m: Rec): string {
  const name = text(m.kisaltma) || text(m.kanun_adi) || (m.kanun_no ? `${text(String(m.kanun_no))} s.K.` : "");
  return `${name} m.${text(String(m.madde_no ?? ""))}`;
}

export function caseCitation(item: Rec): string {
  const court = [text(item.daire) || text(item.court)].filter(Boolean);
  const name = text(item.dava_adi).replace(/^(CASE OF |AFFAIRE )/, "");
  const parts = [...court, name, item.esas_no ? `E. ${text(String(item.esas_no))}` : "", item.karar_no ? `K. ${text(String(item.karar_no))}` : "", item.tarih ? `T. ${text(String(item.tarih))}` : ""].filter(Boolean);
  return parts.join(", ") || "Karar";
}

export function viewTitle(rec: Rec, v: View): string {
  switch (v.kind) {
    case "petition": return "Dilekçe Taslağı";
    case "izahat": return "Problem Haritası";
    case "sentez": return "Sentez Raporu";
    case "talep": return "Talebiniz";
    case "belge": return text(obj(list(rec.belge_ozetleri)[v.index ?? -1]).dosya_adi) || "Belge";
    case "konu": return text(topicsOf(rec)[v.index ?? -1]?.baslik) || "Araştırma";
    case "madde": {
      const m = list(rec.madde_metinleri)[v.index ?? -1];
      return m ? articleName(obj(m)) : "Madde";
    }
    case "case": return caseCitation(v.item ?? {});
  }
}

const SHORT_MONTHS = ["Oca", "Şub", "Mar", "Nis", "May", "Haz", "Tem", "Ağu", "Eyl", "Eki", "Kas", "Ara"];

// The title of the draft made from a file's petition; the nth draft of the
// same file gets " (n)".
export function petitionDraftTitle(rec: Rec, draftsOfFile: number, now = new Date()): string {
  const base = `${text(rec.dilekce_turu) || text(rec.belge_turu) || "Dilekçe"} — ${now.getDate()} ${SHORT_MONTHS[now.getMonth()]}`;
  return draftsOfFile > 0 ? `${base} (${draftsOfFile + 1})` : base;
}

export const clampWidth = (n: number) => Math.min(70, Math.max(30, n));

// The stored left-pane width, when it is one the divider can reach.
export function storedWidth(raw: string | null): number {
  const n = raw === null ? NaN : Number(raw);
  return Number.isFinite(n) && n >= 30 && n <= 70 ? n : 50;
}
