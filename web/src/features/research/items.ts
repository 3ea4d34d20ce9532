// The decision item every research screen lists, read defensively from a
// job's output or a backend answer: every field has its type whatever the
// record held.
export interface DecisionItem {
  id: string;
  id_str: string;
  daire: string;
  esas_no: string;
  karar_no: string;
  tarih: string;
  yil: number;
  score: number;
  sonuc: string;
  summary: string;
  text: string;
  source_collection: string;
  dava_adi: string;
  maddeler: string[];
  ihlal: string;
  kurum: string;
  baslik: string;
  source_url: string;
  court: string;
  citation: string;
}

type Rec = Record<string, unknown>;
export const obj = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
export const str = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : fallback);
const num = (v: unknown, fallback: number): number => {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  if (typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v))) return Number(v);
  return fallback;
};
export const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export function toDecisionItem(raw: unknown, lookup = false): DecisionItem {
  const r = obj(raw);
  const id = str(r.id) || str(r.id_str);
  return {
    id,
    id_str: str(r.id_str) || id,
    daire: str(r.daire) || "Bilinmiyor",
    esas_no: str(r.esas_no),
    karar_no: str(r.karar_no),
    tarih: str(r.tarih),
    yil: num(r.yil, 0),
    score: num(r.score, lookup ? 1 : 0),
    sonuc: str(r.sonuc),
    summary: str(r.summary),
    text: lookup ? str(r.text) : str(r.text_preview) || str(r.text),
    source_collection: str(r.source_collection) || str(r.collection),
    dava_adi: str(r.dava_adi),
    maddeler: list(r.maddeler).filter((m): m is string => typeof m === "string"),
    ihlal: str(r.ihlal),
    kurum: str(r.kurum),
    baslik: str(r.baslik),
    source_url: str(r.source_url),
    court: str(r.court),
    citation: str(r.citation),
  };
}

// Lookup hits sort by the chamber's leading number (999 without one), then
// by date as text.
function chamberNumber(daire: string): number {
  const m = /^(\d+)\./.exec(daire);
  return m ? Number(m[1]) : 999;
}

export function sortLookupItems(items: DecisionItem[]): DecisionItem[] {
  return [...items].sort((a, b) => chamberNumber(a.daire) - chamberNumber(b.daire) || (a.tarih < b.tarih ? -1 : a.tarih > b.tarih ? 1 : 0));
}

// The toast's quote of a query: its first 40 characters, "..." when cut.
export function queryQuote(query: string): string {
  return query.length > 40 ? `${query.slice(0, 40)}...` : query;
}
