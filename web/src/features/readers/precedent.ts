import { foldTurkish } from "./text";

// The first line of a case-law report grades how closely its precedents
// fit: "EMSAL DAYANAĞI: KISMEN — reason". Matched by hand rather than by one
// pattern with a lazy reason, which backtracks badly on a long first line.

export type PrecedentLevel = "DOĞRUDAN" | "KISMEN" | "DOLAYLI";

export interface PrecedentSplit {
  level: PrecedentLevel | null;
  reason: string;
  body: string;
}

// Matched on the Turkish-folded line: JavaScript's case-insensitive flag does
// not pair "ı" with "I", and the model writes "kısmen" as often as "KISMEN".
const LABEL = /^emsal dayanaği:\s*(doğrudan|kismen|dolayli)\s*(?:[—–:-]\s*)?/;

export function splitPrecedent(content: string, isStreaming: boolean): PrecedentSplit {
  const none = { level: null, reason: "", body: content };
  if (isStreaming) return none;
  const first = /^[^\S\n]*\S[^\n]*/m.exec(content);
  if (!first) return none;
  const line = first[0];
  const lead = /^[`*_>\s]*/.exec(line)![0].length;
  const m = LABEL.exec(foldTurkish(line.slice(lead, lead + 120)));
  if (!m) return none;
  const reason = line.slice(lead + m[0].length).replace(/[`*_\s]+$/, "");
  const f = m[1];
  const level: PrecedentLevel = f.startsWith("k") ? "KISMEN" : f.startsWith("dol") ? "DOLAYLI" : "DOĞRUDAN";
  const at = content.indexOf(line);
  const body = (content.slice(0, at) + content.slice(at + line.length)).replace(/^\s*\n/, "");
  return { level, reason, body };
}
