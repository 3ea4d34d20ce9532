// The sources of an answer (decisions, doctrine works, law articles) in the
// order the answer cites them, and their short labels. The sources panel
// reads these as well.
import { authorKey } from "./citationLinks";
import type { ChatMessageRecord, DoctrineAlan } from "./types";

export type SourceStatus = "okundu" | "atif" | "ozet" | "doktrin" | "kanun";

export interface SourceRecord {
  key: string;
  kind: "case" | "doktrin" | "law";
  status: SourceStatus;
  point_id?: number;
  collection?: string;
  daire?: string;
  esas_no?: string;
  karar_no?: string;
  tarih?: string;
  etiket?: string;
  snippet?: string;
  kunye?: string;
  alan?: DoctrineAlan;
  url?: string;
  sayfalar?: Array<string | number>;
  kisaltma?: string;
  madde_no?: string;
  content?: string;
  cited?: boolean;
  num?: number;
}

const RANK: Record<SourceStatus, number> = { okundu: 3, atif: 2, ozet: 1, kanun: 0, doktrin: 0 };

function str(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if (typeof value === "number") return String(value);
  return undefined;
}

function empty(value: unknown): boolean {
  return value === undefined || value === null || value === "";
}

function merge(earlier: SourceRecord, later: SourceRecord): SourceRecord {
  const [winner, other] = RANK[later.status] > RANK[earlier.status] ? [later, earlier] : [earlier, later];
  const out: SourceRecord = { ...other };
  for (const [field, value] of Object.entries(winner)) {
    if (!empty(value)) (out as unknown as Record<string, unknown>)[field] = value;
  }
  out.snippet = earlier.snippet || later.snippet;
  out.etiket = winner.etiket || other.etiket;
  if (empty(out.snippet)) delete out.snippet;
  if (empty(out.etiket)) delete out.etiket;
  return out;
}

function decisionRecord(entry: Record<string, unknown>, status: SourceStatus): SourceRecord {
  const record: SourceRecord = {
    key: `${entry.collection}:${entry.point_id}`,
    kind: "case",
    status,
    point_id: Number(entry.point_id),
    collection: String(entry.collection),
  };
  for (const field of ["daire", "esas_no", "karar_no", "tarih"] as const) {
    const value = str(entry[field]);
    if (value) record[field] = value;
  }
  return record;
}

function gather(message: ChatMessageRecord): SourceRecord[] {
  const found = new Map<string, SourceRecord>();
  const put = (record: SourceRecord) => {
    const earlier = found.get(record.key);
    found.set(record.key, earlier ? merge(earlier, record) : record);
  };
  for (const call of message.toolCalls ?? []) {
    const preview = call?.preview;
    if (!preview || call.hidden) continue;
    if (preview.type === "case_detail" && !empty(preview.point_id) && preview.collection) {
      put(decisionRecord(preview, "okundu"));
    } else if (preview.type === "cases" && Array.isArray(preview.cases)) {
      const citing = call.name === "find_citing_cases";
      for (const entry of preview.cases) {
        if (!entry || empty(entry.point_id) || !entry.collection) continue;
        const record = decisionRecord(entry, citing ? "atif" : "ozet");
        let snippet = str(entry.summary) ?? "";
        let label = entry.etiket && entry.etiket !== "plain" ? String(entry.etiket) : "";
        if (citing) {
          const lead = /^\s*\[([^\]]*)\]\s*/.exec(snippet);
          if (lead) {
            snippet = snippet.slice(lead[0].length);
            if (!label && lead[1] !== "plain") label = lead[1];
          }
        }
        if (snippet) record.snippet = snippet;
        if (label) record.etiket = label;
        put(record);
      }
    } else if (preview.type === "doktrin" && Array.isArray(preview.items)) {
      for (const item of preview.items) {
        if (!item || empty(item.eser_id)) continue;
        const key = `doktrin:${item.eser_id}`;
        const record = found.get(key) ?? { key, kind: "doktrin", status: "doktrin", sayfalar: [] };
        record.kunye = item.kunye || String(item.eser_id);
        if (item.alan) record.alan = item.alan;
        if (item.url) record.url = String(item.url);
        if (preview.okundu === true && !empty(item.sayfa) && !record.sayfalar!.includes(item.sayfa as string)) {
          record.sayfalar!.push(item.sayfa as string);
        }
        found.set(key, record);
      }
    } else if (preview.type === "mevzuat_madde" && preview.kisaltma && !empty(preview.madde_no)) {
      const content = str(preview.content) ?? "";
      put({
        key: `law:${preview.kisaltma}:${preview.madde_no}`,
        kind: "law",
        status: "kanun",
        kisaltma: String(preview.kisaltma),
        madde_no: String(preview.madde_no),
        snippet: content.slice(0, 280),
        content,
      });
    }
  }
  return [...found.values()];
}

function escapeRegExp(value: string): string {
  return value.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function numberPosition(content: string, number: string | undefined): number {
  const compact = (number ?? "").replace(/\s+/g, "");
  const parts = compact.split("/");
  if (parts.length !== 2 || !parts[0] || !parts[1]) return -1;
  const pattern = new RegExp(`(?<![\\d/])${escapeRegExp(parts[0])}\\s*/\\s*${escapeRegExp(parts[1])}(?![\\d/])`);
  return pattern.exec(content)?.index ?? -1;
}

function sourcePosition(content: string, lower: string, source: SourceRecord): number {
  if (source.kind === "case") {
    const positions = [numberPosition(content, source.esas_no), numberPosition(content, source.karar_no)].filter((p) => p >= 0);
    return positions.length > 0 ? Math.min(...positions) : -1;
  }
  if (source.kind === "law") {
    const pattern = new RegExp(
      `${escapeRegExp(source.kisaltma ?? "")}\\s*(?:md\\.|madde|m\\.)?\\s*${escapeRegExp(source.madde_no ?? "")}(?!\\d)`,
      "i",
    );
    return source.kisaltma && source.madde_no ? (pattern.exec(content)?.index ?? -1) : -1;
  }
  const key = authorKey(source.kunye);
  return key && key.length >= 4 ? lower.indexOf(key) : -1;
}

export function collectMessageSources(message: ChatMessageRecord): SourceRecord[] {
  const sources = gather(message);
  const content = typeof message.content === "string" ? message.content : "";
  const lower = content.toLocaleLowerCase("tr-TR");
  const cited: Array<{ source: SourceRecord; at: number }> = [];
  const rest: SourceRecord[] = [];
  for (const source of sources) {
    const at = sourcePosition(content, lower, source);
    if (at >= 0) cited.push({ source, at });
    else rest.push(source);
  }
  cited.sort((a, b) => a.at - b.at);
  let num = 0;
  const out = cited.map(({ source }) => ({
    ...source,
    cited: true,
    ...(source.kind === "case" ? { num: ++num } : {}),
  }));
  const ranked = rest.map((source, index) => ({ source, index }));
  ranked.sort((a, b) => RANK[b.source.status] - RANK[a.source.status] || a.index - b.index);
  return [...out, ...ranked.map(({ source }) => source)];
}

export function collectConversationSources(messages: ChatMessageRecord[]): SourceRecord[] {
  const seen = new Set<string>();
  const out: SourceRecord[] = [];
  for (let i = messages.length - 1; i >= 0; i--) {
    const message = messages[i];
    if (message.role !== "assistant") continue;
    for (const source of collectMessageSources(message)) {
      if (seen.has(source.key)) continue;
      seen.add(source.key);
      const { num: _num, ...rest } = source;
      out.push(rest);
    }
  }
  return out;
}

export function sourceLabel(source: SourceRecord): string {
  if (source.kind === "law") return `${source.kisaltma} m. ${source.madde_no}`;
  if (source.kind === "doktrin") return source.kunye || "Eser";
  const numbers = [source.esas_no && `E. ${source.esas_no}`, source.karar_no && `K. ${source.karar_no}`]
    .filter(Boolean)
    .join(", ");
  const parts = [source.daire, numbers].filter(Boolean);
  return parts.length > 0 ? parts.join(" · ") : "Karar";
}

export interface DoctrineReference {
  yazar: string;
  baslik: string;
  kaynak: string;
  tur: "tez" | "makale";
  tezTuru?: string;
  yil?: string;
}

const CAPITALISED_WORDS = /^[A-ZÇĞİÖŞÜ][a-zçğıöşüâîû.'-]*(?: [A-ZÇĞİÖŞÜ][a-zçğıöşüâîû.'-]*){0,2}$/;

export function parseDoctrineKunye(line: string | null | undefined): DoctrineReference | null {
  if (!line) return null;
  const parts = line
    .replace(/\\n/g, " ")
    .replace(/\s+/g, " ")
    .split(",")
    .map((part) => part.trim())
    .filter(Boolean);
  if (parts.length < 3) return null;
  let yil: string | undefined;
  if (/^\d{4}$/.test(parts[parts.length - 1])) {
    yil = parts.pop();
    if (parts.length < 3) return null;
  }
  let yazar = parts[0];
  // "Surname, Given Names, Title, Source" puts the given names first.
  if (!yazar.includes(" ") && parts.length >= 4 && CAPITALISED_WORDS.test(parts[1])) {
    yazar = `${parts[1]} ${yazar}`;
    parts.splice(1, 1);
  }
  let kaynak = parts[parts.length - 1];
  const baslik = parts.slice(1, -1).join(", ");
  let tur: "tez" | "makale" = "makale";
  let tezTuru: string | undefined;
  const thesis = /\(([^()]*tez[^()]*)\)\s*$/i.exec(kaynak);
  if (thesis) {
    tur = "tez";
    tezTuru = thesis[1].trim();
    kaynak = kaynak.slice(0, thesis.index).trim();
  }
  return { yazar, baslik, kaynak, tur, tezTuru, yil };
}

export function doctrineReference(source: SourceRecord): DoctrineReference | null {
  const alan = source.alan;
  if (alan?.baslik) {
    return {
      yazar: (alan.yazarlar ?? []).join(", "),
      baslik: alan.baslik,
      kaynak: alan.kaynak ?? "",
      tur: alan.tur === "tez" ? "tez" : "makale",
      tezTuru: alan.tez_turu,
      yil: alan.yil === undefined ? undefined : String(alan.yil),
    };
  }
  return parseDoctrineKunye(source.kunye);
}

export function courtShortCode(source: Pick<SourceRecord, "collection" | "daire">): string {
  const collection = source.collection ?? "";
  if (collection === "anayasa") return "AYM";
  if (collection === "aihm") return "AİHM";
  if (collection === "uyusmazlik") return "UYM";
  if (collection.startsWith("bgh")) return "BGH";
  if (collection === "regulatory") return "KRL";
  const chamber = (source.daire ?? "").toLocaleLowerCase("tr-TR");
  if (chamber.includes("ceza genel kurulu")) return "CGK";
  if (chamber.includes("hukuk genel kurulu")) return "HGK";
  if (chamber.includes("büyük genel kurul")) return "BGK";
  const numbered = /(\d+)\.(.*)$/.exec(chamber);
  if (numbered) {
    if (collection === "idare") return `${numbered[1]}. D`;
    return numbered[2].includes("ceza") ? `${numbered[1]}. CD` : `${numbered[1]}. HD`;
  }
  return collection === "idare" ? "DAN" : "K";
}
