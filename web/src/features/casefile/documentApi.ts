// The service's document calls: analysis of uploaded documents, added
// documents, the synthesis, the petition, the storage quota and the whole
// petition flow. Each failure reaches the caller as a Turkish sentence.
import { apiErrorText, authHeaders, SESSION_EXPIRED } from "../../api/client";
import { apiBaseUrl } from "../../config/settings";

async function bodyOf(res: Response): Promise<unknown> {
  try {
    return await res.json();
  } catch {
    return {};
  }
}

async function call(method: "GET" | "POST", path: string, body: unknown, fallback: (res: Response) => string): Promise<Record<string, unknown>> {
  const res = await fetch(apiBaseUrl + path, { method, headers: await authHeaders(), body: body === undefined ? undefined : JSON.stringify(body) });
  if (res.status === 401) throw new Error(SESSION_EXPIRED);
  if (!res.ok) throw new Error(apiErrorText(await bodyOf(res), fallback(res)));
  const out = await bodyOf(res);
  return out && typeof out === "object" ? (out as Record<string, unknown>) : {};
}

const jobIdOf = (r: Record<string, unknown>, failure: string): { job_id: string } => {
  if (typeof r.job_id !== "string" || !r.job_id || r.job_id.includes("/") || r.job_id === "." || r.job_id === "..") throw new Error(failure);
  return { job_id: r.job_id };
};

export interface InlineFile {
  file_base64: string;
  file_mime_type: string;
}

export async function analyzeDocument(files: InlineFile[], text?: string): Promise<Record<string, unknown>> {
  const body: Record<string, unknown> = {};
  if (files.length > 0) body.files = files;
  if (text) body.text = text;
  return call("POST", "/document/analyze", body, (r) => `Belge analizi başarısız: ${r.statusText}`);
}

export async function analyzeDocumentJob(storagePaths: string[], text?: string, projectId?: string | null, docId?: string): Promise<{ job_id: string }> {
  const body: Record<string, unknown> = {};
  if (storagePaths.length > 0) body.storage_paths = storagePaths;
  if (docId) body.doc_id = docId;
  if (text) body.text = text;
  if (projectId) body.project_id = projectId;
  const fallback = (r: Response) => `Belge analizi başlatılamadı: ${r.statusText}`;
  return jobIdOf(await call("POST", "/document/analyze-job", body, fallback), "Belge analizi başlatılamadı");
}

export async function addFilesToDocument(docId: string, { files, storagePaths }: { files?: InlineFile[]; storagePaths?: string[] }): Promise<{ job_id: string }> {
  const body: Record<string, unknown> = { doc_id: docId };
  if (files && files.length > 0) body.files = files;
  if (storagePaths && storagePaths.length > 0) body.storage_paths = storagePaths;
  return jobIdOf(await call("POST", "/document/add-files", body, (r) => `Belge eklenemedi: ${r.statusText}`), "Belge eklenemedi.");
}

export async function synthesizeDocumentJob(docId: string): Promise<{ job_id: string }> {
  const fallback = (r: Response) => `Sentez raporu oluşturulamadı: ${r.statusText}`;
  return jobIdOf(await call("POST", "/document/synthesize-job", { doc_id: docId }, fallback), "Sentez oluşturulamadı.");
}

export async function synthesizeDocument(docId: string): Promise<{ report: string }> {
  const r = await call("POST", "/document/synthesize", { doc_id: docId }, (res) => `Sentez raporu oluşturulamadı: ${res.statusText}`);
  return { report: typeof r.report === "string" ? r.report : "" };
}

export async function generatePetitionFromDocument(docId: string): Promise<{ job_id: string }> {
  const fallback = (r: Response) => (r.status === 403 ? "Bu özellik henüz yayında değil" : `Dilekçe oluşturulamadı: ${r.statusText}`);
  const res = await fetch(`${apiBaseUrl}/document/generate-petition`, { method: "POST", headers: await authHeaders(), body: JSON.stringify({ doc_id: docId }) });
  if (res.status === 401) throw new Error(SESSION_EXPIRED);
  if (res.status === 403) throw new Error(fallback(res));
  if (!res.ok) throw new Error(apiErrorText(await bodyOf(res), fallback(res)));
  return jobIdOf((await bodyOf(res)) as Record<string, unknown>, "Dilekçe oluşturulamadı.");
}

export interface Quota {
  canUpload: boolean;
  remainingCount: number;
  remainingBytes: number;
}

// A quota that cannot be read counts as no permanent storage.
export async function fetchEvrakQuota(): Promise<Quota | null> {
  try {
    const r = await call("GET", "/project/documents/quota", undefined, () => "Kota bilgisi alınamadı");
    return { canUpload: r.canUpload === true, remainingCount: Number(r.remainingCount) || 0, remainingBytes: Number(r.remainingBytes) || 0 };
  } catch {
    return null;
  }
}

export async function startPetitionFlow(text: string, storagePaths: string[], projectId: string | null, includeDoctrine: boolean, docId: string | null): Promise<{ job_id: string }> {
  const body = { text, storage_paths: storagePaths, doc_id: docId ?? null, project_id: projectId ?? null, include_doctrine: includeDoctrine };
  return jobIdOf(await call("POST", "/dilekce/full-flow", body, (r) => `Dilekçe oluşturulamadı: ${r.statusText}`), "Dilekçe başlatılamadı");
}

export async function fetchStyleProfile(): Promise<Record<string, unknown> | null> {
  const res = await fetch(`${apiBaseUrl}/profile/style`, { headers: await authHeaders() });
  if (res.status === 401) throw new Error(SESSION_EXPIRED);
  if (res.status === 404) return null;
  if (!res.ok) throw new Error(apiErrorText(await bodyOf(res), `Profil getirilemedi (${res.status})`));
  const body = (await bodyOf(res)) as Record<string, unknown>;
  return body.profile && typeof body.profile === "object" ? (body.profile as Record<string, unknown>) : null;
}

// The petition as a UDF file: the service renders it from the HTML.
export async function exportPetitionUdf(html: string, title: string): Promise<Blob> {
  const res = await fetch(`${apiBaseUrl}/draft/export/udf`, { method: "POST", headers: await authHeaders(), body: JSON.stringify({ html_content: html, title }) });
  if (!res.ok) throw new Error("Dışa aktarma başarısız");
  return res.blob();
}

export const petitionFileName = (title: string) => `${title.replace(/\s+/g, "_")}.udf`;
