// Texts of a source card: the court label of a decision, the title line and
// first sentence of a statute article, and the citation that the copy
// button puts on the clipboard.
import { courtShortCode, doctrineReference, sourceLabel, type SourceRecord } from "../chat";
import { isWebAddress } from "./previewRecords";

export function sourceCourtLabel(s: Pick<SourceRecord, "daire" | "collection">): string {
  const daire = s.daire ?? "";
  if (!daire) return "Karar";
  const lower = daire.toLocaleLowerCase("tr-TR");
  if ((s.collection === "ceza" || s.collection === "hukuk") && !/yargıtay|bölge|bam/.test(lower)) return `Yargıtay ${daire}`;
  if (s.collection === "idare" && !lower.includes("danıştay")) return `Danıştay ${daire}`;
  return daire;
}

const ENUMERATOR = /^(?:[IVXLC]+|[A-ZÇĞİÖŞÜ]|\d+)\.\s+/;

export function splitLawTitle(text: string | undefined): { title: string | null; body: string } {
  const t = (text ?? "").trim();
  const br = t.indexOf("\n");
  if (br > 0) {
    const first = t.slice(0, br).trim();
    if (first && first.length <= 80 && !/[.;:]$/.test(first) && !/^\(\d+\)/.test(first)) {
      return { title: first.replace(ENUMERATOR, ""), body: t.slice(br + 1).trim() };
    }
  }
  return { title: null, body: t };
}

export function firstSentence(text: string): string {
  const t = text.replace(/\s+/g, " ").trim();
  const m = /^.{19,199}?[.;:](?= |$)/.exec(t);
  return m ? m[0] : t.slice(0, 160);
}

export interface CardKind {
  cls: string;
  monogram: string;
  action: string;
  available: boolean;
}

export function cardKind(s: SourceRecord): CardKind {
  if (s.kind === "law") return { cls: "src-law", monogram: "§", action: "Maddeyi aç", available: true };
  if (s.kind === "case") return { cls: "src-case", monogram: courtShortCode(s), action: "Kararı aç", available: s.point_id !== undefined };
  // A work opens only at a web address: the link opener would hand any
  // other scheme to an outside program.
  const thesis = doctrineReference(s)?.tur === "tez";
  const available = isWebAddress(s.url);
  return thesis
    ? { cls: "src-thesis", monogram: "Tez", action: "Tezi aç", available }
    : { cls: "src-art", monogram: "Mak", action: "Makaleyi aç", available };
}

export function workTitle(s: SourceRecord): string {
  return doctrineReference(s)?.baslik || s.kunye || "Eser";
}

export function cardTitle(s: SourceRecord): string {
  if (s.kind === "law") {
    const { title } = splitLawTitle(s.content || s.snippet);
    return `${s.kisaltma ?? ""} m. ${s.madde_no ?? ""}${title ? ` · ${title}` : ""}`;
  }
  if (s.kind === "case") return sourceCourtLabel(s);
  return workTitle(s);
}

export function caseNumbers(s: SourceRecord): string {
  return [s.esas_no && `E. ${s.esas_no}`, s.karar_no && `K. ${s.karar_no}`, s.tarih].filter(Boolean).join(" · ");
}

export function citationText(s: SourceRecord): string {
  if (s.kind !== "case") return sourceLabel(s);
  return [sourceCourtLabel(s), s.esas_no && `E. ${s.esas_no}`, s.karar_no && `K. ${s.karar_no}`, s.tarih && `T. ${s.tarih}`]
    .filter(Boolean)
    .join(", ");
}

export function sortedPages(s: SourceRecord): number[] {
  return (s.sayfalar ?? [])
    .map((p) => Number(p))
    .filter((p) => Number.isFinite(p))
    .sort((a, b) => a - b);
}

export function isRead(s: SourceRecord): boolean {
  if (s.kind === "doktrin") return (s.sayfalar ?? []).length > 0;
  return s.status === "okundu" || s.status === "kanun";
}

export function statusText(s: SourceRecord): string {
  if (s.kind === "doktrin") return (s.sayfalar ?? []).length > 0 ? "okundu" : "okunmadı";
  if (s.kind === "law") return "okundu";
  if (s.status === "okundu") return "tam metin okundu";
  if (s.status === "atif") return s.etiket ? `atıf taramasında · ${s.etiket}` : "atıf taramasında";
  return "arama özetinden";
}
