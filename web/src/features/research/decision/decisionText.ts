// Names and keys of a decision that the decision screens share.
import { courtLabel } from "../../readers/courtLabels";
import type { DecisionItem } from "../items";
import { institutionLabel } from "../pickers/institutions";

export const COURT_BY_COLLECTION: Record<string, string> = {
  ceza: "Yargıtay",
  hukuk: "Yargıtay",
  idare: "Danıştay",
  anayasa: "Anayasa Mahkemesi",
  aihm: "Avrupa İnsan Hakları Mahkemesi",
  uyusmazlik: "Uyuşmazlık Mahkemesi",
  bgh_straf: "Bundesgerichtshof",
  bgh_zivil: "Bundesgerichtshof",
  regulatory: "Kurul Kararı",
};
export const courtOf = (collection: string) => (Object.hasOwn(COURT_BY_COLLECTION, collection) ? COURT_BY_COLLECTION[collection] : "");

// The key under which a decision's analysis is kept.
export function decisionKey(d: Pick<DecisionItem, "kurum" | "karar_no" | "id" | "daire" | "esas_no">): string {
  if (d.kurum) return d.karar_no ? `kurul_${d.kurum}_${d.karar_no}` : d.id;
  return `${d.daire}_${d.esas_no}`;
}

export function decisionCitation(d: DecisionItem, collection: string): string {
  if (d.kurum || collection === "regulatory") return [institutionLabel(d.kurum), d.karar_no && `K. ${d.karar_no}`, d.tarih && `T. ${d.tarih}`].filter(Boolean).join(", ");
  return courtLabel({ ...d, collection });
}

export const CHAMBERS: Record<string, string[]> = {
  ceza: [...Array.from({ length: 16 }, (_, i) => `${i + 1}. Ceza Dairesi`), "Ceza Genel Kurulu"],
  hukuk: [...Array.from({ length: 23 }, (_, i) => `${i + 1}. Hukuk Dairesi`), "Hukuk Genel Kurulu"],
  idare: [...Array.from({ length: 15 }, (_, i) => `${i + 1}. Daire`), "İdari Dava Daireleri Kurulu", "Vergi Dava Daireleri Kurulu"],
};

export const LOOKUP_COURTS: ReadonlyArray<[string, string]> = [
  ["ceza", "Yargıtay Ceza"],
  ["hukuk", "Yargıtay Hukuk"],
  ["idare", "Danıştay"],
  ["anayasa", "Anayasa Mahkemesi"],
  ["aihm", "AİHM"],
  ["uyusmazlik", "Uyuşmazlık Mahkemesi"],
];

export interface ResultFilterLike {
  sonuc?: string;
  daire?: string;
  yil?: number;
}

// The client-side filter of a result list set from the statistics column.
export function filterResults(results: DecisionItem[], f: ResultFilterLike): DecisionItem[] {
  if (!f.sonuc && !f.daire && f.yil === undefined) return results;
  return results.filter(
    (r) =>
      (!f.sonuc || (r.sonuc.trim().toLocaleLowerCase("tr-TR") || "belirsiz") === f.sonuc) &&
      (!f.daire || (r.daire || "Bilinmiyor") === f.daire) &&
      (f.yil === undefined || r.yil === f.yil),
  );
}
