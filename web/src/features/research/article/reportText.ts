// Reading a doctrine report's markdown: the report without its closing
// sources section, the further-reading suggestions, and the export text with
// a bibliography appended when the service left none.
type Rec = Record<string, unknown>;
const s = (v: unknown) => (typeof v === "string" ? v : "");

const SOURCES_HEADING = /^(?:#{1,4}\s*|\*\*)?\s*(?:Kullanılan Kaynaklar|Kaynakça|İleri Okuma|Ek Okuma)/imu;

// The report cut before a closing sources section.
export function reportBody(answer: string): string {
  const lines = answer.split("\n");
  const i = lines.findIndex((l) => SOURCES_HEADING.test(l.trim()) && l.trim().replace(/[#*\s]/g, "").length < 40);
  return i < 0 ? answer : lines.slice(0, i).join("\n").trimEnd();
}

export interface Suggestion {
  citation: string;
  note: string;
  title: string;
}

const FURTHER = /^(?:#{1,3}\s*|\*\*)\s*(?:İleri Okuma|Ek Okuma)/iu;
const isCitation = (l: string) => /\(\d{4}\)/.test(l) || /^\p{Lu}[\p{L}'’-]*,/u.test(l);

export function suggestionTitle(citation: string): string {
  const plain = citation.replace(/\*/g, "").replace(/\s+/g, " ").trim();
  const i = plain.indexOf(").");
  if (i >= 0) {
    const rest = plain.slice(i + 2).trim();
    const end = rest.indexOf(". ");
    return (end >= 0 ? rest.slice(0, end) : rest).trim();
  }
  return plain.split(".").slice(0, 2).map((p) => p.trim()).join(" ").trim();
}

export function furtherReading(answer: string, limit = 10): Suggestion[] {
  const lines = answer.split("\n");
  const start = lines.findIndex((l) => FURTHER.test(l.trim()));
  if (start < 0) return [];
  const out: Suggestion[] = [];
  const cleaned = lines
    .slice(start + 1)
    .map((l) => l.trim())
    .filter((l) => l && !/^#{1,6}\s/.test(l) && !/^\*\*[^*]+\*\*$/.test(l))
    .map((l) => l.replace(/^[\d.\-*\s]+/, "").replace(/\[[^\]]*\]/, "").trim())
    .filter((l) => l.length > 10);
  for (let i = 0; i < cleaned.length; i++) {
    const l = cleaned[i];
    if (isCitation(l)) {
      const next = cleaned[i + 1];
      const note = next !== undefined && !isCitation(next) ? (i++, next) : "";
      out.push({ citation: l, note, title: suggestionTitle(l) });
    } else if (out.length > 0 && !out[out.length - 1].note) out[out.length - 1].note = l;
  }
  return out.slice(0, limit);
}

export function surnameKey(article: Rec): string {
  const authors = Array.isArray(article.authors) ? article.authors : [];
  const first = s(authors[0]).trim();
  if (!first) return "";
  const part = first.includes(",") ? first.slice(0, first.indexOf(",")) : first.split(/\s+/).pop()!;
  return part.trim().toLocaleLowerCase("tr-TR");
}

const escapeAttr = (v: string) => v.replace(/&/g, "&amp;").replace(/"/g, "&quot;");

function hostLabel(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./, "");
  } catch {
    return "kaynak";
  }
}

function entry(a: Rec, n: number, html: boolean): string {
  const authors = (Array.isArray(a.authors) ? a.authors : []).map(s).filter(Boolean).join(", ");
  const thesis = a.eser_tipi === "tez";
  const venue = thesis ? `${s(a.universite) || s(a.journal)} (Lisansüstü Tez)` : s(a.journal);
  const title = s(a.title) ? `*${s(a.title)}*` : "";
  let line = `${n}. ${[authors, title, venue, s(a.date).slice(0, 4)].filter(Boolean).join(", ")}.`;
  const url = s(a.url) || s(a.pdf_url);
  if (url) line += html && /^https?:\/\//i.test(url) ? ` <a href="${escapeAttr(url)}">[${hostLabel(url)}]</a>` : ` ${url}`;
  return line;
}

function plainText(text: string): string {
  return text
    .replace(/<(a|span)\b[^>]*>([\s\S]*?)<\/\1>/gi, "$2")
    .replace(/<[^>]+>/g, "")
    .replace(/&quot;/g, '"')
    .replace(/&#x27;|&#39;/g, "'")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&amp;/g, "&");
}

export function buildExportContent(answer: string, articles: Rec[], html: boolean): string {
  let out = answer;
  const hasBibliography = /^#{1,4}\s*(?:Kaynakça|Kullanılan Kaynaklar)/imu.test(answer);
  if (!hasBibliography && articles.some((a) => s(a.eser_id))) {
    const sorted = [...articles].sort((a, b) => {
      const ka = surnameKey(a);
      const kb = surnameKey(b);
      if (!ka || !kb) return ka ? -1 : kb ? 1 : 0;
      return ka.localeCompare(kb, "tr");
    });
    out += `\n\n## Kaynakça\n\n${sorted.map((a, i) => entry(a, i + 1, html)).join("\n")}`;
  }
  return html ? out : plainText(out);
}
