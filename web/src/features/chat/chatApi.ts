// The service's chat endpoints: sending a message and reading the answer as
// a stream, paging a conversation, deleting it, binding a report, detaching
// a case file and looking up a decision's full text. Every request is an
// ordinary fetch to apiBaseUrl + path; the page's fetch wrapper routes it
// through the host.
//
// Values that end up in a path may come from links in the model's output
// (a decision link names a collection and an id), so every path segment is
// checked or percent-encoded here: a crafted link must not reach another
// backend path with the user's token.
import { apiErrorText, authHeaders } from "../../api/client";
import { apiBaseUrl } from "../../config/settings";
import {
  deleteLocalConversation,
  dropHandoff,
  routeToLocalEngine,
  serverModelOverride,
} from "./localEngines";
import { decisionLabel } from "./messageText";
import { BROKEN_STREAM_TEXT, readEventStream } from "./streamReader";
import type { ChatMessageRecord, PreviewRecord, StreamEventHandler } from "./types";

export interface MessagePage {
  messages: ChatMessageRecord[];
  hasMore: boolean;
  byo: { engine: string; model?: string } | null;
}

export interface BoundReport {
  searchId?: string;
  jobId?: string;
  baslik?: string;
  [key: string]: unknown;
}

async function jsonHeaders(): Promise<Record<string, string>> {
  return { "Content-Type": "application/json", ...(await authHeaders()) };
}

// One path segment from an outside value: percent-encoded, and never empty,
// "." or "..", which a URL parser would resolve into a different path.
export function pathSegment(value: unknown): string {
  const text = typeof value === "number" ? String(value) : typeof value === "string" ? value : "";
  if (text === "" || text === "." || text === "..") throw new Error("Geçersiz kimlik");
  return encodeURIComponent(text);
}

// Collections are short lowercase names ("hukuk", "ceza", "bgh_zivil" …);
// anything else cannot be a collection.
export function isValidCollection(value: unknown): value is string {
  return typeof value === "string" && /^[a-z0-9][a-z0-9_-]{0,63}$/.test(value);
}

// A decision's id in the search index: a non-negative whole number.
export function validPointId(value: unknown): number | null {
  const n = typeof value === "number" ? value : typeof value === "string" && /^\d{1,16}$/.test(value) ? Number(value) : NaN;
  return Number.isSafeInteger(n) && n >= 0 ? n : null;
}

export function chatHttpError(status: number, body: unknown): string {
  if (status === 429) return "Kısa sürede çok fazla mesaj gönderildi. Birkaç saniye bekleyip tekrar deneyin.";
  if (status === 401 || status === 403) return "Oturumunuz sona ermiş olabilir. Sayfayı yenileyip tekrar deneyin.";
  return apiErrorText(body, `Sunucuya ulaşılamadı (HTTP ${status}).`);
}

async function readJson(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return {};
  }
}

export async function sendChatMessage(
  message: string,
  conversationId: string | null,
  onEvent: StreamEventHandler,
  signal: AbortSignal | undefined,
  ui?: string,
  attachedDocId?: string,
): Promise<{ conversationId: string }> {
  const routed = routeToLocalEngine(message, conversationId, onEvent, signal);
  if (routed.local) return routed.local;

  const body: Record<string, unknown> = { conversationId: routed.conversationId, message: routed.message };
  if (ui) body.ui = ui;
  const model = serverModelOverride();
  if (model) body.model = model;
  if (attachedDocId) body.attachedDocId = attachedDocId;

  const response = await fetch(`${apiBaseUrl}/chat/message`, {
    method: "POST",
    headers: await jsonHeaders(),
    body: JSON.stringify(body),
    signal,
  });
  if (!response.ok) throw new Error(chatHttpError(response.status, await readJson(response)));
  const resultId = response.headers.get("X-Conversation-Id") || routed.conversationId || "";
  if (!response.body) throw new Error("No response body");
  const finished = await readEventStream(response.body, routed.onEvent, signal);
  if (!finished) routed.onEvent({ type: "error", message: BROKEN_STREAM_TEXT });
  return { conversationId: resultId };
}

export async function getConversationMessagesPage(
  id: string,
  options: { limit?: number; before?: string } = {},
): Promise<MessagePage> {
  const query = new URLSearchParams();
  if (options.limit) query.set("limit", String(options.limit));
  if (options.before) query.set("before", options.before);
  const suffix = query.size > 0 ? `?${query}` : "";
  const response = await fetch(`${apiBaseUrl}/chat/conversations/${pathSegment(id)}/messages${suffix}`, {
    headers: await jsonHeaders(),
  });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const body = (await response.json()) as {
    messages?: ChatMessageRecord[];
    hasMore?: boolean;
    conversation?: { source?: string; engine?: string; model?: string };
  };
  const conversation = body?.conversation;
  return {
    messages: Array.isArray(body?.messages) ? body.messages : [],
    hasMore: body?.hasMore === true,
    byo:
      conversation?.source === "desktop-byo"
        ? { engine: conversation.engine || "claude", model: conversation.model }
        : null,
  };
}

export async function deleteConversation(id: string): Promise<void> {
  if (await deleteLocalConversation(id)) return;
  const response = await fetch(`${apiBaseUrl}/chat/conversations/${pathSegment(id)}`, {
    method: "DELETE",
    headers: await jsonHeaders(),
  });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  dropHandoff([id]);
}

const DECISION_FIELDS = ["daire", "esas_no", "karar_no", "tarih"] as const;

// Looks a decision up in the given collection, else in "hukuk", "ceza" and
// "idare" in turn; null when none has it. An id or collection that cannot be
// one is not looked up at all.
export async function fetchCaseDetail(
  pointId: unknown,
  collection?: string | null,
  known?: PreviewRecord | null,
): Promise<PreviewRecord | null> {
  const id = validPointId(pointId);
  if (id === null) return null;
  if (collection && !isValidCollection(collection)) return null;
  const collections = collection ? [collection] : ["hukuk", "ceza", "idare"];
  const headers = await jsonHeaders();
  for (const name of collections) {
    const response = await fetch(`${apiBaseUrl}/source/${pathSegment(name)}/${pathSegment(id)}`, { headers });
    if (!response.ok) continue;
    const body = ((await readJson(response)) ?? {}) as Record<string, unknown>;
    rememberParagraphedText(body.text, body.paragrafli);
    const detail: PreviewRecord = {
      type: "case_detail",
      content: typeof body.text === "string" && body.text ? body.text : typeof body.content === "string" ? body.content : "",
      point_id: id,
      collection: name,
    };
    for (const field of DECISION_FIELDS) {
      const value = known && known[field] !== undefined ? known[field] : body[field];
      if (value !== undefined) detail[field] = value as string;
    }
    detail.title = decisionLabel(detail);
    return detail;
  }
  return null;
}

export async function raporuBagla(
  conversationId: string,
  target: { searchId: string } | { jobId: string },
): Promise<BoundReport> {
  const response = await fetch(`${apiBaseUrl}/chat/conversations/${pathSegment(conversationId)}/bind-report`, {
    method: "POST",
    headers: await jsonHeaders(),
    body: JSON.stringify(target),
  });
  const body = (await readJson(response)) as { data?: BoundReport };
  if (!response.ok) throw new Error(apiErrorText(body, "Rapor sohbete bağlanamadı."));
  return body?.data ?? {};
}

export async function raporBaglantisiniKaldir(conversationId: string): Promise<void> {
  await fetch(`${apiBaseUrl}/chat/conversations/${pathSegment(conversationId)}/bind-report`, {
    method: "DELETE",
    headers: await jsonHeaders(),
  });
}

export async function bagliDosyaKaldir(conversationId: string): Promise<void> {
  await fetch(`${apiBaseUrl}/chat/conversations/${pathSegment(conversationId)}/bagli-dosya`, {
    method: "DELETE",
    headers: await jsonHeaders(),
  });
}

export async function reportProjectActivity(projectId: string, kind: string, count = 1): Promise<void> {
  try {
    await fetch(`${apiBaseUrl}/org/project-activity`, {
      method: "POST",
      headers: await jsonHeaders(),
      body: JSON.stringify({ projectId, kind, count }),
    });
  } catch {
    // Activity counts are best effort.
  }
}

// Decision texts the service delivered with paragraph marks, newest last.
// A Set keeps insertion order, which makes it the eviction queue as well.
const PARAGRAPHED_LIMIT = 300;
const paragraphed = new Set<string>();

export function rememberParagraphedText(text: unknown, paragrafli: unknown): void {
  if (!text || !paragrafli || typeof text !== "string") return;
  const key = text.trim();
  if (!key) return;
  paragraphed.delete(key);
  paragraphed.add(key);
  if (paragraphed.size > PARAGRAPHED_LIMIT) {
    const oldest = paragraphed.values().next().value;
    if (oldest !== undefined) paragraphed.delete(oldest);
  }
}

export function isParagraphedText(text: unknown): boolean {
  return typeof text === "string" && paragraphed.has(text.trim());
}

// For tests: the memory lives for the page's lifetime otherwise.
export function forgetParagraphedTexts(): void {
  paragraphed.clear();
}
