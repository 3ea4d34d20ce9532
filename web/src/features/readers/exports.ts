// PDF and UDF exports of a case analysis: the backend renders the file, the
// page hands it to the download path as an anchor download of a blob.
import { authHeaders } from "../../api/client";
import { apiBaseUrl } from "../../config/settings";
import { backendFetch, type CaseAnalysisResult } from "./analysis";

export interface ExportArgs {
  daire?: string;
  esas_no?: string;
  karar_no?: string;
  tarih?: string;
  data: CaseAnalysisResult;
}

export type ExportKind = "pdf" | "udf";

// Control and direction-changing characters are dropped and the cut is by
// code points: a name that reverses on screen or ends in half a surrogate
// pair must never reach the file system (nor the URI encoding on the way).
const UNSAFE = /[\p{Cc}\p{Cs}\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/gu;
const cut = (s: string, n: number) => Array.from(s).slice(0, n).join("");

export function exportFileName(args: Pick<ExportArgs, "daire" | "esas_no">, kind: ExportKind): string {
  const daire = cut(
    (args.daire || "inceleme").replace(UNSAFE, "").replace(/["<>:/\\|?*]/g, "").replace(/\s+/g, "_"),
    30,
  );
  const esas = cut((args.esas_no || "").replace(UNSAFE, "").replace(/\//g, "-").replace(/["<>:\\|?*]/g, ""), 20);
  return `inceleme_${daire}_${esas}.${kind}`;
}

export function exportBody(args: ExportArgs): Record<string, unknown> {
  const d = args.data ?? {};
  const body: Record<string, unknown> = {
    daire: args.daire,
    esas_no: args.esas_no,
    karar_no: args.karar_no,
    tarih: args.tarih,
    sonuc_karar: d.sonuc?.karar,
    sonuc_gerekce: d.sonuc?.gerekce,
    ozet: d.ozet,
    sachverhalt: d.sachverhalt,
    suclar: d.suclar,
    kronoloji: d.kronoloji,
    kritik_noktalar: d.kritik_noktalar,
    onemli_alinti: d.onemli_alinti,
    karsi_oy_ozet: d.karsi_oy?.var_mi === true ? d.karsi_oy.ozet : undefined,
  };
  for (const k of Object.keys(body)) if (body[k] === undefined || body[k] === null) delete body[k];
  return body;
}

const FAILURE = {
  pdf: ["Analiz PDF hatası:", "PDF oluşturulurken bir hata oluştu."],
  udf: ["Analiz UDF hatası:", "UDF dosyası oluşturulurken bir hata oluştu."],
} as const;

export function saveBlob(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  // Released a moment later: some engines read the address after the click returns.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export async function downloadAnalysis(kind: ExportKind, args: ExportArgs, fetcher = backendFetch): Promise<void> {
  try {
    let auth: Record<string, string> = {};
    try {
      auth = await authHeaders();
    } catch {
      // Without a signed-in user the request goes out without authorisation.
    }
    const res = await fetcher(`${apiBaseUrl}/${kind}/analysis`, {
      method: "POST",
      headers: { ...auth, "Content-Type": "application/json" },
      body: JSON.stringify(exportBody(args)),
    });
    if (!res.ok) throw new Error(`API hatası: ${res.status} — ${await res.text()}`);
    saveBlob(await res.blob(), exportFileName(args, kind));
  } catch (err) {
    console.error(FAILURE[kind][0], err);
    window.alert(FAILURE[kind][1]);
  }
}

export const downloadAnalysisPdf = (args: ExportArgs) => downloadAnalysis("pdf", args);
export const downloadAnalysisUdf = (args: ExportArgs) => downloadAnalysis("udf", args);
