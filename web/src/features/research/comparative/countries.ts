// The foreign court systems of the comparative screen and the names of
// their decisions.
import { swissCourtLabel } from "../../readers/courtLabels";
import type { DecisionItem } from "../items";

export interface Country {
  key: "de" | "ch" | "us";
  label: string;
  beta: boolean;
  flag: string;
  court: string;
  title: string;
  chips: ReadonlyArray<{ key: string; label: string }>;
  description: string;
  tip: string;
}

export const COUNTRIES: readonly Country[] = [
  {
    key: "de",
    label: "Almanya",
    beta: false,
    flag: "🇩🇪",
    court: "BGH",
    title: "Alman Mahkeme Kararları",
    chips: [
      { key: "bgh_straf", label: "Ceza Hukuku" },
      { key: "bgh_zivil", label: "Özel Hukuk" },
    ],
    description: "Federal Yüksek Mahkeme (BGH) ve eyalet yüksek mahkemesi (OLG/KG) kararlarında Türkçe arama ve analiz",
    tip: "Sorgunuzu Türkçe yazın; yalnızca Alman BGH kararlarında aranır, rapor Türkçe üretilir.",
  },
  {
    key: "ch",
    label: "İsviçre",
    beta: true,
    flag: "🇨🇭",
    court: "BGer",
    title: "İsviçre Mahkeme Kararları",
    chips: [{ key: "swiss", label: "Federal Mahkeme + Kanton Mahkemeleri" }],
    description: "Federal Mahkeme (BGer) ve 26 kanton mahkemesi kararlarında Türkçe arama ve analiz",
    tip: "Sorgunuzu Türkçe yazın; yalnızca İsviçre Federal Mahkemesi (BGer) kararlarında aranır, rapor Türkçe üretilir.",
  },
  {
    key: "us",
    label: "ABD",
    beta: true,
    flag: "🇺🇸",
    court: "SCOTUS",
    title: "ABD Yüksek Mahkemesi",
    chips: [{ key: "scotus", label: "Supreme Court" }],
    description: "Supreme Court of the United States kararlarında Türkçe arama ve analiz",
    tip: "Sorgunuzu Türkçe yazın; yalnızca ABD Yüksek Mahkemesi (SCOTUS) kararlarında aranır, rapor Türkçe üretilir.",
  },
];

export const isForeign = (collection: string) => collection.startsWith("bgh_") || collection === "swiss" || collection === "scotus";

// A reopened job's country and chip from its collection.
export function countryOfCollection(collection: string): { country: Country; chip: string } {
  if (collection === "swiss") return { country: COUNTRIES[1], chip: "swiss" };
  if (collection === "scotus") return { country: COUNTRIES[2], chip: "scotus" };
  return { country: COUNTRIES[0], chip: collection || "bgh_straf" };
}

export function groupLabel(collection: string): string {
  if (collection === "bgh_straf" || collection === "bgh_zivil") return "Alman Kararları";
  if (collection === "swiss") return "İsviçre Kararları";
  if (collection === "scotus") return "ABD Kararları";
  return "Yabancı Kararlar";
}

export function badgeOf(collection: string): string {
  if (collection.startsWith("bgh_")) return "ALMAN";
  if (collection === "swiss") return "İSVİÇRE";
  if (collection === "scotus") return "ABD";
  return isForeign(collection) ? "" : "TÜRK";
}

const FOREIGN_COURTS: Record<string, string> = { bgh_straf: "Bundesgerichtshof", bgh_zivil: "Bundesgerichtshof", swiss: "Bundesgericht", scotus: "U.S. Supreme Court" };

// The court line of a foreign decision in the detail pane.
export function foreignCourt(d: DecisionItem, collection: string): string {
  if (collection.startsWith("bgh_")) return d.daire && d.daire !== "Bilinmiyor" ? `BGH · ${d.daire}` : "BGH";
  const daire = d.daire === "Bilinmiyor" ? "" : d.daire;
  if (d.court && daire && d.court !== daire) return `${d.court} · ${daire}`;
  return d.court || daire || (Object.hasOwn(FOREIGN_COURTS, collection) ? FOREIGN_COURTS[collection] : "");
}

// A row of the comparative sources column.
export function comparativeLine(d: DecisionItem): [string, string] {
  const col = d.source_collection;
  const daire = d.daire === "Bilinmiyor" ? "" : d.daire;
  if (col === "scotus") return [d.dava_adi || daire || "Karar", `${d.citation}${d.yil ? ` (${d.yil})` : ""}`.trim()];
  if (col === "swiss") return [swissCourtLabel(d.court || d.daire), d.esas_no];
  return [daire || "N/A", d.esas_no];
}

// Turkish decisions first, the foreign ones after them (order kept).
export function splitGroups(sources: readonly DecisionItem[]): { turkish: DecisionItem[]; foreign: DecisionItem[] } {
  const turkish: DecisionItem[] = [];
  const foreign: DecisionItem[] = [];
  for (const d of sources) (isForeign(d.source_collection) ? foreign : turkish).push(d);
  return { turkish, foreign };
}
