// The AI analysis of one decision (POST /analyze/case).
import { apiErrorText, authHeaders } from "../../api/client";
import { apiBaseUrl } from "../../config/settings";

export interface CaseAnalysisResult {
  error?: string;
  sonuc?: { karar?: string; gerekce?: string };
  ozet?: string;
  sachverhalt?: string;
  suclar?: { madde?: string; aciklama?: string }[];
  kronoloji?: { tarih?: string; olay?: string }[];
  kritik_noktalar?: string[];
  onemli_alinti?: string;
  karsi_oy?: { var_mi?: boolean; ozet?: string };
}

export interface AnalyzeMeta {
  collection?: string;
  daire?: string;
  esas_no?: string;
  point_id?: string | number;
}

type Fetcher = (input: string, init: RequestInit) => Promise<Response>;

// The readers' backend requests are ordinary fetches of the page, looked up
// when they are made: the page's fetch hands API requests to the host with
// the client's header, which a direct call of the host's fetch would leave
// off.
export const backendFetch: typeof fetch = (input, init) => fetch(input, init);

export async function analyzeCaseWith(fetcher: Fetcher, caseText: string, meta: AnalyzeMeta = {}): Promise<CaseAnalysisResult> {
  const headers = await authHeaders();
  const res = await fetcher(apiBaseUrl + "/analyze/case", {
    method: "POST",
    headers: { ...headers, "Content-Type": "application/json" },
    body: JSON.stringify({
      case_text: caseText,
      collection: meta.collection ?? "",
      daire: meta.daire ?? "",
      esas_no: meta.esas_no ?? "",
      point_id: meta.point_id,
    }),
  });
  if (res.status === 401) throw new Error("Oturum süresi dolmuş, lütfen tekrar giriş yapın");
  if (!res.ok) {
    const body: unknown = await res.json().catch(() => ({}));
    throw new Error(apiErrorText(body, "Analiz başarısız: " + res.statusText));
  }
  return (await res.json()) as CaseAnalysisResult;
}
