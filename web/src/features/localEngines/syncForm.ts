// The form local messages take on the account: normalised ids and times,
// capped sizes, a content hash per message and batches of requests. Pure.
import { timeMillis } from "../../services/time";
import type { ChatMessageRecord } from "../chat/types";

export const BATCH_MESSAGES = 50;
export const BATCH_BYTES = 4_500_000;
export const MESSAGE_BYTES = 4_490_000;
export const CONTENT_CUT = 300_000;
export const DISPLAY_CUT = 50_000;
export const DELETE_GROUP = 5_000;
const ID_PATTERN = /^(?!__.*__$)[A-Za-z0-9_-]{1,128}$/;
const CUT_MARK = "\n\n[…kısaltıldı]";

export interface SyncToolCall {
  [key: string]: unknown;
}
export interface SyncMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  createdAt: string;
  displayContent?: string;
  toolCalls?: SyncToolCall[];
}

// UTF-8 length without encoding the text.
export function utf8Length(s: string): number {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

function syncId(given: unknown, i: number): string {
  const raw = typeof given === "string" ? given : given == null ? "" : String(given);
  if (ID_PATTERN.test(raw)) return raw;
  let id = (raw || `m${i}`).replace(/[^A-Za-z0-9_-]/g, "_");
  if (id.length >= 4 && id.startsWith("__") && id.endsWith("__")) id = `x_${id.slice(2, -2)}_x`;
  return id.slice(0, 120) || `m${i}`;
}

function timeOf(m: ChatMessageRecord): number | null {
  const t = timeMillis(m.createdAt);
  if (t !== null) return t;
  const digits = /\d{12,14}/.exec(typeof m.id === "string" ? m.id : "");
  return digits ? Number(digits[0]) : null;
}

export function normalizeForSync(messages: ChatMessageRecord[], updatedAt: unknown, now = Date.now()): SyncMessage[] {
  const out: SyncMessage[] = [];
  const used = new Set<string>();
  const n = messages.length;
  let prev: number | null = null;
  messages.forEach((m, i) => {
    if (!m || typeof m !== "object" || m.retryText || m.id === "streaming" || (m.role !== "user" && m.role !== "assistant")) return;
    let id = syncId(m.id, i);
    if (used.has(id)) id = `${id.slice(0, 110)}_${i}`;
    used.add(id);
    let t = timeOf(m);
    if (t === null || t < 1_500_000_000_000) t = prev !== null ? prev + 1 : (timeMillis(updatedAt) ?? now) - (n - i) * 1000;
    if (prev !== null && t <= prev) t = prev + 1;
    prev = t;
    const msg: SyncMessage = { id, role: m.role, content: typeof m.content === "string" ? m.content : "", createdAt: new Date(t).toISOString() };
    if (typeof m.displayContent === "string") msg.displayContent = m.displayContent;
    if (m.role === "assistant" && Array.isArray(m.toolCalls) && m.toolCalls.length > 0) msg.toolCalls = m.toolCalls as unknown as SyncToolCall[];
    out.push(msg);
  });
  return out;
}

// A text cut to n UTF-8 bytes, marked as cut.
export function cutBytes(text: string, n: number): string {
  if (text.length <= n / 3 || utf8Length(text) <= n) return text;
  const bytes = new TextEncoder().encode(text).slice(0, n);
  const head = new TextDecoder().decode(bytes).replace(/[\uFFFD\s]+$/u, "");
  return head + CUT_MARK;
}

export function shrinkMessage(m: SyncMessage): SyncMessage {
  const out: SyncMessage = { ...m, content: cutBytes(m.content, CONTENT_CUT) };
  if (m.displayContent !== undefined) out.displayContent = cutBytes(m.displayContent, DISPLAY_CUT);
  if (m.toolCalls) {
    out.toolCalls = m.toolCalls.map((tc) => {
      const { preview: _preview, ...rest } = tc;
      const next: SyncToolCall = { ...rest, args: {} };
      if (typeof rest.result_summary === "string") next.result_summary = rest.result_summary.slice(0, 300);
      return next;
    });
  }
  return out;
}

function jsonBytes(s: string): number {
  return s.length * 3 <= MESSAGE_BYTES ? s.length : utf8Length(s);
}

export function capMessage(m: SyncMessage): SyncMessage {
  const text = JSON.stringify(m);
  return text.length * 3 <= MESSAGE_BYTES || jsonBytes(text) <= MESSAGE_BYTES ? m : shrinkMessage(m);
}

// FNV-1a (32 bit) over the UTF-16 code units of the message without its
// time, in base 36, then "." and the text's length.
export function messageHash(m: SyncMessage): string {
  const { createdAt: _t, ...rest } = m;
  const s = JSON.stringify(rest);
  let h = 2166136261;
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return `${(h >>> 0).toString(36)}.${s.length}`;
}

export function batchMessages(messages: SyncMessage[]): SyncMessage[][] {
  const batches: SyncMessage[][] = [];
  let current: SyncMessage[] = [];
  let bytes = 0;
  for (const m of messages) {
    const size = utf8Length(JSON.stringify(m));
    if (current.length > 0 && (current.length >= BATCH_MESSAGES || bytes + size > BATCH_BYTES)) {
      batches.push(current);
      current = [];
      bytes = 0;
    }
    current.push(m);
    bytes += size;
  }
  if (current.length > 0) batches.push(current);
  return batches;
}

// The batches of one sync: the changed messages (or one empty batch), the
// first group of deleted ids with the last batch, each further group alone.
export function planBatches(changed: SyncMessage[], deleted: string[]): Array<{ messages: SyncMessage[]; deleteIds?: string[] }> {
  const plan: Array<{ messages: SyncMessage[]; deleteIds?: string[] }> = (changed.length ? batchMessages(changed) : [[]]).map((messages) => ({ messages }));
  for (let i = 0; i < deleted.length; i += DELETE_GROUP) {
    const group = deleted.slice(i, i + DELETE_GROUP);
    if (i === 0) plan[plan.length - 1].deleteIds = group;
    else plan.push({ messages: [], deleteIds: group });
  }
  return plan;
}

// The next midnight at UTC+3, in Unix milliseconds.
export function nextQuotaReset(now = Date.now()): number {
  return (Math.floor((now + 10_800_000) / 86_400_000) + 1) * 86_400_000 - 10_800_000;
}
