// The backend API client convention: apiBaseUrl + path, the signed-in
// user's ID token as a bearer token, JSON bodies and replies, and errors as
// Turkish sentences ready for display. Every request is an ordinary fetch;
// the boot's fetch redirect moves it into the host with the client header.
import { cloud, hasCloud } from "../cloud";
import { apiBaseUrl } from "../config/settings";

export const NOT_SIGNED_IN = "Kullanıcı girişi yapılmamış";
export const SESSION_EXPIRED = "Oturum süresi dolmuş, lütfen tekrar giriş yapın";

// Headers of an authenticated call; fails with "Kullanıcı girişi yapılmamış"
// when no user is signed in.
export async function authHeaders(): Promise<Record<string, string>> {
  const user = hasCloud() ? cloud().auth.currentUser() : null;
  if (!user) throw new Error(NOT_SIGNED_IN);
  const token = await user.getIdToken();
  return { "Content-Type": "application/json", Authorization: `Bearer ${token}` };
}

const nonBlank = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

export function validationErrorText(message: string, field: string): string {
  const word = field === "files" ? "dosya" : "öğe";
  const rules: Array<[RegExp, (n: string) => string]> = [
    [/List should have at most (\d+) items?/i, (n) => `En fazla ${n} ${word} gönderilebilir.`],
    [/List should have at least (\d+) items?/i, (n) => `En az ${n} ${word} gerekli.`],
    [/String should have at most (\d+) characters?/i, (n) => `Metin en fazla ${n} karakter olabilir.`],
    [/String should have at least (\d+) characters?/i, (n) => `Metin en az ${n} karakter olmalı.`],
  ];
  for (const [pattern, text] of rules) {
    const m = pattern.exec(message);
    if (m) return text(m[1]);
  }
  if (/field required/i.test(message)) return `Zorunlu alan eksik: ${field}`;
  return message;
}

function detailItemText(item: unknown): string | null {
  if (typeof item === "string") return item;
  if (item && typeof item === "object" && typeof (item as { msg?: unknown }).msg === "string") {
    const { msg, loc } = item as { msg: string; loc?: unknown };
    const field = Array.isArray(loc) && loc.length > 0 ? String(loc[loc.length - 1]) : "";
    return validationErrorText(msg, field);
  }
  return null;
}

export function apiErrorText(body: unknown, fallback: string): string {
  const b = (body && typeof body === "object" ? body : {}) as Record<string, unknown>;
  const detail = b.detail;
  if (nonBlank(detail)) return detail;
  if (Array.isArray(detail)) {
    const texts = [...new Set(detail.map(detailItemText).filter((t): t is string => t !== null && t !== ""))];
    if (texts.length > 0) return texts.join(" · ");
  } else if (detail && typeof detail === "object") {
    const d = detail as Record<string, unknown>;
    if (nonBlank(d.message)) return d.message;
    if (nonBlank(d.msg)) return d.msg;
  }
  if (nonBlank(b.message)) return b.message;
  const error = b.error as Record<string, unknown> | undefined;
  if (error && typeof error === "object" && nonBlank(error.message)) return error.message;
  return fallback;
}

// The body of an error reply; one that is not JSON counts as empty.
async function errorBody(res: Response): Promise<unknown> {
  try {
    return await res.json();
  } catch {
    return {};
  }
}

async function post(path: string, body: unknown): Promise<Response> {
  return fetch(apiBaseUrl + path, { method: "POST", headers: await authHeaders(), body: JSON.stringify(body) });
}

export interface AnalyzeMeta {
  collection?: string;
  daire?: string;
  esas_no?: string;
  point_id?: string | number;
}

export async function analyzeCase(caseText: string, meta: AnalyzeMeta = {}): Promise<unknown> {
  const res = await post("/analyze/case", {
    case_text: caseText,
    collection: meta.collection || "",
    daire: meta.daire || "",
    esas_no: meta.esas_no || "",
    point_id: meta.point_id,
  });
  if (res.status === 401) throw new Error(SESSION_EXPIRED);
  if (!res.ok) throw new Error(apiErrorText(await errorBody(res), `Analiz başarısız: ${res.statusText}`));
  return res.json();
}

export interface SearchJobOptions {
  topK?: number;
  filters?: Record<string, unknown>;
  projectId?: string;
  diversify?: boolean;
  includeSummaries?: boolean;
  context?: string;
  articleMode?: string;
  docId?: string;
  topicIndex?: number | null;
  engine?: string;
  chatRef?: { conversationId: string; messageId?: string };
}

export function searchJobBody(query: string, collections: string[], mode: string, o: SearchJobOptions): Record<string, unknown> {
  const body: Record<string, unknown> = { query, collection: collections[0], collections, mode };
  if (o.topK) body.top_k = o.topK;
  if (o.filters && typeof o.filters === "object" && Object.keys(o.filters).length > 0) body.filters = o.filters;
  if (o.projectId) body.project_id = o.projectId;
  if (o.diversify) body.diversify = true;
  if (o.includeSummaries) body.include_summaries = true;
  if (o.context) body.context = o.context;
  if (o.articleMode) body.article_mode = o.articleMode;
  if (o.docId) body.doc_id = o.docId;
  if (o.topicIndex !== null && o.topicIndex !== undefined) body.topic_index = o.topicIndex;
  if (o.engine && o.engine !== "standart") body.engine = o.engine;
  if (o.chatRef) {
    body.conversation_id = o.chatRef.conversationId;
    if (o.chatRef.messageId) body.message_id = o.chatRef.messageId;
  }
  return body;
}

export async function createSearchJob(
  query: string,
  collections: string[] = ["ceza"],
  mode = "academic",
  options: SearchJobOptions = {},
): Promise<{ job_id: string; [k: string]: unknown }> {
  const res = await post("/jobs/search", searchJobBody(query, collections, mode, options));
  if (!res.ok) throw new Error(apiErrorText(await errorBody(res), `Job oluşturulamadı: ${res.statusText}`));
  return res.json();
}

export async function deleteDocumentAnalysis(id: string): Promise<void> {
  const res = await fetch(`${apiBaseUrl}/document/${encodeURIComponent(id)}`, { method: "DELETE", headers: await authHeaders() });
  if (res.status === 401) throw new Error(SESSION_EXPIRED);
  if (!res.ok) throw new Error(apiErrorText(await errorBody(res), "Dosya silinemedi."));
}
