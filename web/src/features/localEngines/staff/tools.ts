// What every engine parser shares: the chat's names for the service's MCP
// tools, their previews and one-line summaries, and the parser skeleton
// (JSON lines, finish once, the tool-start count).
import type { ChatStreamEvent, PreviewRecord, StreamEventHandler } from "../../chat/types";
import { TOOL_START_LIMIT } from "../messages";
import type { Usage } from "../usage";

export const chatToolNames: Record<string, string> = {
  search: "search_cases",
  get_full_text: "read_case",
  get_article: "search_mevzuat",
  search_mevzuat: "search_mevzuat",
  case_lookup: "case_lookup",
  find_citing_cases: "find_citing_cases",
  find_similar: "find_similar",
  infaz_hesaplama: "calculate_sentence",
};

export const chatToolName = (name: string): string => (Object.hasOwn(chatToolNames, name) ? chatToolNames[name] : name);

export function mcpToolBaseName(name: string): string {
  const pieces = String(name).split(/__|\./).filter((p) => p !== "");
  return pieces.length ? pieces[pieces.length - 1] : name;
}

type Obj = Record<string, unknown>;
export const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

function parsed(result: unknown): unknown {
  if (typeof result !== "string") return result;
  try {
    return JSON.parse(result);
  } catch {
    return undefined;
  }
}

const caseFields = (p: Obj) => ({
  point_id: p.point_id as number,
  collection: p.collection as string,
  daire: p.daire as string,
  esas_no: p.esas_no as string,
  karar_no: p.karar_no as string,
  tarih: p.tarih as string,
});

const LIST_KEYS = ["hits", "citing_cases", "results", "cases"];
const firstList = (o: Obj): unknown => LIST_KEYS.map((k) => o[k]).find((v) => v !== undefined);

export function toolPreview(tool: string, args: unknown, result: unknown): PreviewRecord | undefined {
  const r = parsed(result);
  if (!isObj(r)) return undefined;
  const a = isObj(args) ? args : {};
  if (tool === "search" || tool === "case_lookup" || tool === "find_similar" || tool === "find_citing_cases") {
    const list = firstList(r);
    if (!Array.isArray(list)) return undefined;
    const cases = list
      .filter((item): item is Obj => isObj(item) && isObj(item.provenance) && item.provenance.point_id !== undefined && item.provenance.point_id !== null)
      .map((item) => {
        const p = item.provenance as Obj;
        const summary =
          tool === "find_citing_cases"
            ? `${str(item.context_label) ? `[${str(item.context_label)}] ` : ""}${str(item.citation_context)}`
            : str(item.snippet);
        return { ...caseFields(p), summary, etiket: item.etiket as string };
      });
    if (cases.length === 0) return undefined;
    const query = typeof a.query === "string" && a.query !== "" ? a.query : "";
    const title = query ? `${cases.length} karar: ${query}`.slice(0, 120) : `${cases.length} karar`;
    return { type: "cases", title, cases };
  }
  if (tool === "get_full_text") {
    const p = isObj(r.provenance) ? r.provenance : r;
    if (p.point_id === undefined || p.point_id === null) return undefined;
    const title = [p.daire ? str(p.daire) : "", p.esas_no ? `E. ${str(p.esas_no)}` : ""].filter(Boolean).join(" ");
    return { type: "case_detail", title, ...caseFields(p) };
  }
  if (tool === "get_article") {
    const kisaltma = r.kisaltma ?? a.kisaltma;
    const madde = r.madde_no ?? a.madde_no;
    if (kisaltma === undefined || kisaltma === null || kisaltma === "" || madde === undefined || madde === null || madde === "") return undefined;
    return { type: "mevzuat_madde", title: `${str(kisaltma)} ${str(madde)}. madde`, content: str(r.text), kisaltma: str(kisaltma), madde_no: madde as string };
  }
  return undefined;
}

export function toolSummary(tool: string, result: unknown): string {
  const r = parsed(result);
  if (!isObj(r)) return "";
  if (r.error !== undefined && r.error !== null && r.error !== false) return (typeof r.error === "string" ? r.error : JSON.stringify(r.error)).slice(0, 120);
  if (tool === "get_article") return `${str(r.kisaltma)} m. ${str(r.madde_no)} okundu`;
  if (tool === "get_full_text") return "Tam metin okundu";
  const list = firstList(r);
  return Array.isArray(list) ? `${list.length} karar` : "";
}

export interface ParserCallbacks {
  onFinish(error?: Error): void;
  onToolLimit(): void;
  onUsage?(usage: Usage): void;
  onSession?(id: string): void;
  onThread?(id: string): void;
  onConversation?(id: string): void;
  onCost?(usd: number): void;
  onError?(text: string): void;
  fetchOutput?(...args: never[]): Promise<string>;
}

export interface EngineParser {
  onLine(line: string): void;
  finished(): boolean;
  closing?(): boolean;
  lastError?(): string;
  end?(exit: { code: number | null; stderr: string | null }): void;
}

// The parts every parser is built from: its sink, the finish-once latch and
// the tool-start count.
export class ParserBase {
  done = false;
  // The final result has been seen (engines whose parser closes before the
  // process ends); later lines are ignored.
  closing = false;
  private starts = 0;
  private readonly reads = new Set<Promise<void>>();
  constructor(
    protected readonly emit: StreamEventHandler,
    protected readonly cb: ParserCallbacks,
  ) {}

  finish(error?: Error): void {
    if (this.done) return;
    this.done = true;
    if (error) this.cb.onFinish(error);
    else this.cb.onFinish();
  }

  // An output read whose result must reach the chat before "done".
  track(work: Promise<void>): void {
    this.reads.add(work);
    void work.finally(() => this.reads.delete(work));
  }

  // "done" and the finish once every output read has settled.
  async finishAfterReads(): Promise<void> {
    while (this.reads.size) await Promise.allSettled([...this.reads]);
    if (this.done) return;
    this.send({ type: "done" });
    this.finish();
  }

  send(event: ChatStreamEvent): void {
    if (!this.done) this.emit(event);
  }

  toolStart(name: string, args: unknown, callId: string): void {
    this.send({ type: "tool_start", name: chatToolName(name), args: isObj(args) ? args : {}, call_id: callId });
    this.starts++;
    if (this.starts > TOOL_START_LIMIT) this.cb.onToolLimit();
  }

  hidden(name: string, callId: string): void {
    this.send({ type: "tool_result", name: chatToolName(name), call_id: callId, hidden: true });
  }

  // A finished call's result: hidden for an error text, else its summary
  // and preview.
  result(name: string, callId: string, args: unknown, text: string, errorPrefixes = ["error executing tool"], hideEmpty = false): void {
    const lower = text.toLowerCase();
    if ((hideEmpty && text === "") || errorPrefixes.some((p) => lower.startsWith(p))) return this.hidden(name, callId);
    this.send({ type: "tool_result", name: chatToolName(name), call_id: callId, summary: toolSummary(name, text), preview: toolPreview(name, args, text) });
  }
}

// A parser that ignores lines once finished or closing and hands every JSON
// object line to `handle`; `quick` may take a line first (see textOfShape)
// and answers true when it did.
export function lineParser(p: ParserBase, handle: (j: Obj) => void, extra: Partial<EngineParser> = {}, quick?: (line: string) => boolean): EngineParser {
  return {
    finished: () => p.done,
    closing: () => p.closing,
    onLine(line) {
      if (p.done || p.closing) return;
      if (quick && typeof line === "string" && quick(line)) return;
      const j = jsonLine(line);
      if (j) handle(j);
    },
    ...extra,
  };
}

// Most of a turn arrives as lines of one shape, a text delta. A pattern that
// matches such a line whole, built only from pieces that match valid JSON
// (fixed member names in a fixed order, plain strings, numbers, null), reads
// its text for a fraction of what parsing the whole line costs. A line of
// any other form, with other members, or whose text literal does not
// decode, answers undefined and takes the full path, so what a parser emits
// is the same either way.
const TEXT = String.raw`("(?:[^"\\\u0000-\u001f]|\\.)*")`;
const PLAIN = String.raw`"[^"\\\u0000-\u001f]*"`;
const NUMBER = String.raw`-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?`;
const escapeRe = (s: string) => s.replace(/[\\^$.*+?()[\]{}|/]/g, "\\$&");

// Placeholders of a line shape: the text (captured), a plain string, a
// number, any number of extra members named in `names` holding a plain
// string, a number or null, and an optional piece.
export const shape = {
  text: { re: TEXT },
  plain: { re: PLAIN },
  number: { re: NUMBER },
  members: (...names: string[]) => ({ re: `(?:,"(?:${names.map(escapeRe).join("|")})":(?:null|${PLAIN}|${NUMBER}))*` }),
  optional: (member: string, value: { re: string }) => ({ re: `(?:${escapeRe(member)}${value.re},)?` }),
};

// A whole-line pattern: the template's text is literal, its placeholders
// are pieces of `shape`.
export function lineShape(parts: TemplateStringsArray, ...pieces: { re: string }[]): RegExp {
  return new RegExp(`^${parts.map((t, i) => escapeRe(t) + (i < pieces.length ? pieces[i].re : "")).join("")}$`);
}

// The decoded text of a line of the given shape, or undefined.
export function textOfShape(line: string, re: RegExp): string | undefined {
  const m = re.exec(line);
  if (!m) return undefined;
  try {
    return JSON.parse(m[1]) as string;
  } catch {
    return undefined;
  }
}

// One line as a JSON object, or null for anything else.
export function jsonLine(line: unknown): Obj | null {
  if (typeof line !== "string" || line === "") return null;
  try {
    const v: unknown = JSON.parse(line);
    return isObj(v) ? v : null;
  } catch {
    return null;
  }
}

export const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
export { str };

// The separator before a new piece of text after a tool call: none after a
// blank line, one break after a single break, else a blank line.
export function separatorAfter(last: string): string {
  if (last.endsWith("\n\n")) return "";
  if (last.endsWith("\n")) return "\n";
  return "\n\n";
}
