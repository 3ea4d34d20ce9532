// The archives' readers: saved research records and document analyses read
// defensively (older records miss fields or hold other types), the archive
// kinds, relative times and the sentence-calculation table.
import { timeMillis } from "../../services/time";
import { list, obj, str, toDecisionItem, type DecisionItem } from "../research/items";

type Rec = Record<string, unknown>;

export interface ArchiveKind {
  type: "decision-search" | "decision-analysis" | "article-research" | "infaz-hesaplama" | "comparative-analysis";
  title: string;
  description: string;
  newLink: string;
}

export const ARCHIVE_KINDS: readonly ArchiveKind[] = [
  { type: "decision-search", title: "Karar Listelerim", description: "Kaydettiğiniz karar listeleme sonuçları", newLink: "/dashboard/search/decision" },
  { type: "decision-analysis", title: "İçtihat Analizlerim", description: "İçtihat analiz raporlarınız", newLink: "/dashboard/search/analysis" },
  { type: "article-research", title: "Doktrin Analizlerim", description: "Akademik doktrin analizleriniz", newLink: "/dashboard/search/article" },
  { type: "infaz-hesaplama", title: "İnfaz Hesaplamalarım", description: "Ceza infaz süresi hesaplama sonuçlarınız", newLink: "/dashboard/tools/infaz-hesaplama" },
  { type: "comparative-analysis", title: "Karşılaştırmalı Analizlerim", description: "Türk-Alman karşılaştırmalı hukuk raporları", newLink: "/dashboard/search/comparative" },
];

// A type not in the table shows the first kind.
export const archiveKind = (type: string | null | undefined): ArchiveKind => ARCHIVE_KINDS.find((k) => k.type === type) ?? ARCHIVE_KINDS[0];

export interface SavedRecord {
  id: string;
  query: string;
  mode: string;
  collection: string;
  projectId: string | null;
  resultCount: number;
  resultContent: string;
  sources: DecisionItem[];
  articles: Rec[];
  caseAnalyses: Record<string, Rec>;
  createdAt: number | null;
}

export function readSearchRecord(raw: unknown): SavedRecord {
  const r = obj(raw);
  const count = r.resultCount;
  const analyses = obj(r.caseAnalyses);
  const caseAnalyses: Record<string, Rec> = {};
  for (const [k, v] of Object.entries(analyses)) if (v && typeof v === "object" && !Array.isArray(v)) caseAnalyses[k] = v as Rec;
  const collection = str(r.collection) || str(list(r.collections).find((c) => typeof c === "string"));
  return {
    id: str(r.id),
    query: str(r.query),
    mode: str(r.mode),
    collection,
    projectId: typeof r.projectId === "string" && r.projectId ? r.projectId : null,
    resultCount: typeof count === "number" && Number.isFinite(count) ? count : list(r.sources).length,
    resultContent: str(r.resultContent),
    sources: list(r.sources).map((s) => toDecisionItem(s)),
    articles: list(r.articles).filter((a): a is Rec => !!a && typeof a === "object" && !Array.isArray(a)),
    caseAnalyses,
    createdAt: timeMillis(r.createdAt),
  };
}

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

export function relativeTime(ms: number | null, now = Date.now()): string {
  if (ms === null) return "";
  const d = now - ms;
  if (d < HOUR) return "Az önce";
  if (d < DAY) return `${Math.floor(d / HOUR)} saat önce`;
  if (d < 2 * DAY) return "Dün";
  if (d < 7 * DAY) return `${Math.floor(d / DAY)} gün önce`;
  return new Date(ms).toLocaleDateString("tr-TR", { day: "numeric", month: "short", year: "numeric" });
}

// The document-analysis archive's coarser scale.
export function analysisAge(ms: number | null, now = Date.now()): string {
  if (ms === null) return "";
  const d = Math.max(0, now - ms);
  if (d < 60_000) return "Az önce";
  if (d < HOUR) return `${Math.floor(d / 60_000)} dk önce`;
  if (d < DAY) return `${Math.floor(d / HOUR)} saat önce`;
  if (d < 7 * DAY) return `${Math.floor(d / DAY)} gün önce`;
  return `${Math.floor(d / (7 * DAY))} hafta önce`;
}

export interface AnalysisRow {
  id: string;
  title: string;
  kind: string;
  topics: number;
  reports: number;
  doctrine: number;
  synthesis: boolean;
  createdAt: number | null;
}

const filled = (v: unknown) => typeof v === "string" && v.trim() !== "";

export function readDocumentAnalysis(raw: unknown): AnalysisRow {
  const r = obj(raw);
  const topics = list(r.topics).map(obj);
  return {
    id: str(r.id),
    title: str(r.belge_ozeti) || str(r.userIntent),
    kind: str(r.belge_turu),
    topics: topics.length,
    reports: topics.filter((t) => filled(t.reportAnswer)).length,
    doctrine: topics.filter((t) => filled(t.literatureAnswer)).length,
    synthesis: filled(r.synthesisReport),
    createdAt: timeMillis(r.createdAt),
  };
}

export interface InfazResult {
  rows: { label: string; value: string }[];
  main: { label: string; value: string } | null;
  rest: string;
}

const cells = (line: string) =>
  line
    .trim()
    .replace(/^\|/, "")
    .replace(/\|$/, "")
    .split("|")
    .map((c) => c.replace(/\*\*/g, "").trim());

// "Sonuç Tablosu" (a heading of one to six "#") and the markdown table after
// it become label–value rows; the row about the prison term or the net
// term, else the last, is the main one; the rest of the text stays.
export function parseInfaz(content: string): InfazResult {
  const lines = content.split("\n");
  const at = lines.findIndex((l) => /^#{1,6}\s*Sonuç Tablosu\s*$/i.test(l.trim()));
  if (at < 0) return { rows: [], main: null, rest: content };
  let i = at + 1;
  while (i < lines.length && lines[i].trim() === "") i++;
  const rows: { label: string; value: string }[] = [];
  let end = i;
  for (; end < lines.length && lines[end].trim().startsWith("|"); end++) {
    const c = cells(lines[end]);
    if (c.every((x) => /^:?-{2,}:?$/.test(x) || x === "")) continue;
    rows.push({ label: c[0] ?? "", value: c[1] ?? "" });
  }
  // The first row is the table's header.
  const body = end > i ? rows.slice(1) : [];
  if (body.length === 0) return { rows: [], main: null, rest: content };
  const main = body.find((r) => /cezaevi|net\s*süre/i.test(r.label.toLocaleLowerCase("tr-TR"))) ?? body[body.length - 1];
  const rest = [...lines.slice(0, at), ...lines.slice(end)].join("\n").trim();
  return { rows: body.filter((r) => r !== main), main, rest };
}

// The archive's further-reading list of a doctrine record: every line of
// the further-reading section longer than 10 characters, its note the first
// "[…]" group; ten at most.
export function archiveReading(content: string): { citation: string; note: string }[] {
  const m = /^#{1,6}\s*.*(?:İleri Okuma|Ek Okuma|Okuma Önerileri).*$/im.exec(content);
  if (!m) return [];
  const after = content.slice(m.index + m[0].length).split("\n");
  const out: { citation: string; note: string }[] = [];
  for (const line of after) {
    if (/^#{1,6}\s/.test(line)) break;
    const bare = line.replace(/^[\d.\-*\s]+/, "");
    const group = /\[([^\]]*)\]/.exec(bare);
    const citation = (group ? bare.replace(group[0], "") : bare).trim();
    if (bare.trim().length <= 10) continue;
    out.push({ citation, note: group ? group[1].trim() : "" });
    if (out.length === 10) break;
  }
  return out;
}
