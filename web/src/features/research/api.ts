// Backend calls the research screens share: a decision's text, deepening a
// report, similar decisions and the lookup by numbers. Ids and collections
// from job records go into paths URI-encoded.
import { apiErrorText, authHeaders, SESSION_EXPIRED } from "../../api/client";
import { apiBaseUrl } from "../../config/settings";
import { rememberParagraphedText } from "../chat/chatApi";
import { list, obj, toDecisionItem, type DecisionItem } from "./items";

const seg = (v: string) => encodeURIComponent(v);

async function jsonOf(res: Response): Promise<unknown> {
  try {
    return await res.json();
  } catch {
    return {};
  }
}

export async function fetchCaseSource(id: string, collection = "ceza"): Promise<Record<string, unknown>> {
  const res = await fetch(`${apiBaseUrl}/source/${seg(collection)}/${seg(id)}`, { headers: await authHeaders() });
  if (res.status === 401) throw new Error(SESSION_EXPIRED);
  if (res.status === 404) throw new Error("Karar bulunamadı");
  if (res.status === 429) throw new Error(apiErrorText(await jsonOf(res), "Çok fazla istek gönderdiniz. Lütfen biraz bekleyin."));
  if (!res.ok) throw new Error(`Karar metni alınamadı: ${res.statusText}`);
  const body = obj(await jsonOf(res));
  rememberParagraphedText(body.text, body.paragrafli);
  return body;
}

export async function deepenSearchJob(jobId: string): Promise<{ job_id: string }> {
  const res = await fetch(`${apiBaseUrl}/jobs/search/${seg(jobId)}/derinlestir`, { method: "POST", headers: await authHeaders() });
  if (!res.ok) throw new Error(apiErrorText(await jsonOf(res), `Derinleştirme başlatılamadı: ${res.statusText}`));
  const body = obj(await jsonOf(res));
  if (typeof body.job_id !== "string" || !body.job_id) throw new Error("Derinleştirme başlatılamadı");
  return { job_id: body.job_id };
}

export async function fetchSimilarCases(id: string, collection = "ceza", limit = 20): Promise<{ results: DecisionItem[] }> {
  const res = await fetch(`${apiBaseUrl}/similar/${seg(collection)}/${seg(id)}?limit=${limit}`, { headers: await authHeaders() });
  if (res.status === 401) throw new Error(SESSION_EXPIRED);
  if (res.status === 404) throw new Error("Karar bulunamadı");
  if (!res.ok) throw new Error(apiErrorText(await jsonOf(res), `Benzer kararlar bulunamadı: ${res.statusText}`));
  return { results: list(obj(await jsonOf(res)).results).map((r) => toDecisionItem(r, true)) };
}

export interface LookupQuery {
  collection: string;
  esas_no?: string;
  karar_no?: string;
  dava_adi?: string;
}

export async function lookupCase(query: LookupQuery): Promise<{ results: unknown[] }> {
  const body: Record<string, string> = { collection: query.collection };
  for (const k of ["esas_no", "karar_no", "dava_adi"] as const) if (query[k]) body[k] = query[k]!;
  const res = await fetch(`${apiBaseUrl}/case-lookup`, { method: "POST", headers: await authHeaders(), body: JSON.stringify(body) });
  if (res.status === 401) throw new Error(SESSION_EXPIRED);
  if (!res.ok) throw new Error(apiErrorText(await jsonOf(res), `Karar arama başarısız: ${res.statusText}`));
  return { results: list(obj(await jsonOf(res)).results) };
}
