// The service's legal dictionary for German, European-court and American
// decisions.
import { authHeaders } from "../../api/client";
import { apiBaseUrl } from "../../config/settings";
import { backendFetch } from "./analysis";

export interface DictionaryEntry {
  turkce_karsilik?: string;
  aciklama?: string;
  hukuk_dali?: string;
  turkiye_karsiligi?: string;
  kanun_referanslari?: string[];
  rektion?: string;
  latin_origin?: string;
  wortfamilie?: string[];
  kollokationen?: string[];
  dikkat?: string;
}

export interface DictionaryReply {
  result?: DictionaryEntry | null;
  [key: string]: unknown;
}

export async function lookupDictionary(term: string, sentence: string, lang: "de" | "en", fetcher = backendFetch): Promise<DictionaryReply> {
  const headers = await authHeaders();
  const res = await fetcher(apiBaseUrl + "/tools/dictionary/lookup", {
    method: "POST",
    headers: { ...headers, "Content-Type": "application/json" },
    body: JSON.stringify({ term, sentence, lang }),
  });
  if (res.status === 401) throw new Error("Oturum süresi dolmuş. Lütfen yeniden giriş yapın.");
  if (!res.ok) {
    let detail = "Sözlük araması başarısız oldu.";
    try {
      const body = (await res.json()) as { detail?: unknown; message?: unknown };
      const text = body?.detail ?? body?.message;
      if (typeof text === "string" && text) detail = text;
    } catch {
      // An unreadable reply keeps the default text.
    }
    throw new Error(`[${res.status}] ${detail}`);
  }
  const body = (await res.json()) as { data?: DictionaryReply };
  return body?.data ?? {};
}
