// The rules the decision widgets share: when an outcome is shown, its
// colour, the list's short court names and the official source address.
import { caseLawPortalOrigin } from "../../../config/settings";

const OUTCOME_COURTS = ["ceza", "hukuk", "idare"];

export function shouldShowSonuc(sonuc: string | null | undefined, collection?: string | null): boolean {
  const s = (sonuc ?? "").trim().toLocaleLowerCase("tr-TR");
  if (!s || s === "belirsiz") return false;
  if (collection && !OUTCOME_COURTS.includes(collection)) return false;
  if ((s === "mahkumiyet" || s === "beraat") && collection && collection !== "ceza" && collection !== "hukuk") return false;
  return true;
}

export const outcomeKey = (sonuc: string | null | undefined) => (sonuc ?? "").trim().toLocaleLowerCase("tr-TR") || "belirsiz";

const OUTCOME_CLASSES: Record<string, string> = {
  bozma: "bg-rose-100 text-rose-800",
  onama: "bg-emerald-100 text-emerald-800",
  "düzeltilerek onama": "bg-amber-100 text-amber-800",
  beraat: "bg-sky-100 text-sky-800",
  mahkumiyet: "bg-violet-100 text-violet-800",
};
const OUTCOME_DOTS: Record<string, string> = {
  bozma: "bg-rose-500",
  onama: "bg-emerald-500",
  "düzeltilerek onama": "bg-amber-500",
  beraat: "bg-sky-500",
  mahkumiyet: "bg-violet-500",
};
export const outcomeClass = (key: string) => (Object.hasOwn(OUTCOME_CLASSES, key) ? OUTCOME_CLASSES[key] : "bg-neutral-100 text-neutral-700");
export const outcomeDot = (key: string) => (Object.hasOwn(OUTCOME_DOTS, key) ? OUTCOME_DOTS[key] : "bg-neutral-400");

const SHORT_COURTS: Record<string, string> = {
  ceza: "Yargıtay",
  hukuk: "Yargıtay",
  idare: "Danıştay",
  anayasa: "AYM",
  aihm: "AİHM",
  uyusmazlik: "Uyuşmazlık Mah.",
  regulatory: "Kurul",
};
export const shortCourtName = (collection: string) => (Object.hasOwn(SHORT_COURTS, collection) ? SHORT_COURTS[collection] : "");

export function officialSourceUrl(collection: string | null | undefined, id: unknown): string | null {
  if (!collection || !OUTCOME_COURTS.includes(collection)) return null;
  const n = typeof id === "number" ? id : typeof id === "string" && /^\s*\d+(\.\d+)?\s*$/.test(id) ? Number(id) : NaN;
  if (!Number.isFinite(n) || n <= 0) return null;
  return `${caseLawPortalOrigin}/ictihat/${encodeURIComponent(String(id).trim())}`;
}

// A chamber's name without "Yargıtay " and " Dairesi".
export const shortChamber = (daire: string) => daire.replace("Yargıtay ", "").replace(" Dairesi", "");
