// Turns decision numbers and doctrine page citations in an answer into links
// the message renderer understands: "#case:" + collection + ":" + point id
// (":ok" marks the last number of a decision) and "#dcite:" + a
// percent-encoded JSON list of {t, u}.
import type { PreviewRecord, ToolCallRecord } from "./types";

interface DecisionRef {
  point_id: number;
  collection: string;
}

function hasIdentity(record: { point_id?: unknown; collection?: unknown }): boolean {
  return record.point_id !== undefined && record.point_id !== null && record.point_id !== "" && !!record.collection;
}

function previewsOf(toolCalls: ToolCallRecord[] | undefined): PreviewRecord[] {
  const out: PreviewRecord[] = [];
  for (const call of toolCalls ?? []) if (call?.preview) out.push(call.preview);
  return out;
}

function compact(value: unknown): string {
  return typeof value === "string" ? value.replace(/\s+/g, "") : "";
}

// Every decision a preview names: a decision preview itself and each entry
// of a result list.
export function previewDecisions(preview: PreviewRecord): Array<DecisionRef & Record<string, unknown>> {
  const out: Array<DecisionRef & Record<string, unknown>> = [];
  if (preview.type === "case_detail" && hasIdentity(preview)) out.push(preview as DecisionRef & Record<string, unknown>);
  for (const entry of Array.isArray(preview.cases) ? preview.cases : []) {
    if (entry && hasIdentity(entry)) out.push(entry as DecisionRef & Record<string, unknown>);
  }
  return out;
}

const DECISION_NUMBER = /(?<![\d/[=?&#\-_])((?:19|20)\d{2})\s*\/\s*(\d{1,6})(?![\d/])/g;

export function linkDecisionNumbers(text: string, toolCalls: ToolCallRecord[] | undefined): string {
  const byNumber = new Map<string, DecisionRef>();
  for (const preview of previewsOf(toolCalls)) {
    for (const decision of previewDecisions(preview)) {
      for (const number of [compact(decision.esas_no), compact(decision.karar_no)]) {
        if (number && !byNumber.has(number)) byNumber.set(number, decision);
      }
    }
  }
  if (byNumber.size === 0) return text;

  const kept: Array<{ start: number; end: number; raw: string; decision: DecisionRef }> = [];
  for (const match of text.matchAll(DECISION_NUMBER)) {
    const decision = byNumber.get(compact(match[0]));
    if (decision) kept.push({ start: match.index, end: match.index + match[0].length, raw: match[0], decision });
  }
  if (kept.length === 0) return text;

  let out = "";
  let at = 0;
  kept.forEach((hit, i) => {
    const next = kept[i + 1];
    const sameFollows = next !== undefined && next.decision === hit.decision && next.start - hit.end <= 30;
    const target = `#case:${hit.decision.collection}:${hit.decision.point_id}${sameFollows ? "" : ":ok"}`;
    out += `${text.slice(at, hit.start)}[${hit.raw}](${target})`;
    at = hit.end;
  });
  return out + text.slice(at);
}

// The author key of a doctrine reference line: the last word of its first
// comma-separated part, in Turkish lower case; null under three letters.
export function authorKey(kunye: unknown): string | null {
  if (typeof kunye !== "string") return null;
  const first = kunye.split(",")[0]?.trim() ?? "";
  const words = first.split(/\s+/).filter(Boolean);
  const key = (words[words.length - 1] ?? "").toLocaleLowerCase("tr-TR");
  return key.length >= 3 ? key : null;
}

function pageOf(part: string): string | null {
  return /s\.\s*(\d+)/.exec(part)?.[1] ?? null;
}

// Percent-encoding that also covers parentheses, so the target cannot end a
// markdown link early.
function encodeTarget(value: string): string {
  return encodeURIComponent(value).replace(/\(/g, "%28").replace(/\)/g, "%29");
}

export function linkDoctrineCitations(text: string, toolCalls: ToolCallRecord[] | undefined): string {
  const urls = new Map<string, string>();
  const keys: string[] = [];
  for (const preview of previewsOf(toolCalls)) {
    if (preview.type !== "doktrin" || !Array.isArray(preview.items)) continue;
    for (const item of preview.items) {
      if (!item || item.sayfa === undefined || item.sayfa === null || item.sayfa === "" || !item.url) continue;
      const key = authorKey(item.kunye);
      if (!key) continue;
      const mapKey = `${key}\u0000${String(item.sayfa)}`;
      if (!urls.has(mapKey)) urls.set(mapKey, String(item.url));
      if (!keys.includes(key)) keys.push(key);
    }
  }
  if (urls.size === 0) return text;

  return text.replace(/\(([^()]*)\)/g, (group, inside: string) => {
    if (!/s\.\s*\d/.test(inside)) return group;
    let found = false;
    const entries = inside.split(";").map((part) => {
      const page = pageOf(part);
      let url: string | null = null;
      if (page) {
        const lower = part.toLocaleLowerCase("tr-TR");
        const aktaran = lower.lastIndexOf("aktaran");
        const authorText = aktaran >= 0 ? lower.slice(aktaran + "aktaran".length) : lower;
        for (const key of keys) {
          if (authorText.includes(key) && urls.has(`${key}\u0000${page}`)) {
            url = urls.get(`${key}\u0000${page}`) ?? null;
            break;
          }
        }
      }
      if (url) found = true;
      return { t: part.trim(), u: url };
    });
    if (!found) return group;
    return `[${group.replace(/[[\]]/g, "")}](#dcite:${encodeTarget(JSON.stringify(entries))})`;
  });
}

export interface DciteEntry {
  t: string;
  u: string | null;
}

// Reads a "#dcite:" target back. Only object entries count, and an address
// only when it is http or https.
export function parseDciteHref(href: string): DciteEntry[] {
  let list: unknown;
  try {
    list = JSON.parse(decodeURIComponent(href.slice("#dcite:".length)));
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  const out: DciteEntry[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== "object" || Array.isArray(entry)) continue;
    const { t, u } = entry as { t?: unknown; u?: unknown };
    out.push({ t: typeof t === "string" ? t : "", u: typeof u === "string" && isWebAddress(u) ? u : null });
  }
  return out;
}

export function isWebAddress(value: string): boolean {
  try {
    const url = new URL(value);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

// A "#case:" target: collection, point id and whether it carries the mark.
export function parseCaseHref(href: string): { collection: string; pointId: number; ok: boolean } | null {
  const match = /^#case:([^:]+):(\d+)(:ok)?$/.exec(href);
  if (!match) return null;
  return { collection: match[1], pointId: Number(match[2]), ok: !!match[3] };
}
