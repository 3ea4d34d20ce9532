// PDF and UDF exports of reports and decisions: the service renders the
// file; the page posts the content and hands the answer over as a download.
import { authHeaders } from "../../api/client";
import { apiBaseUrl } from "../../config/settings";
import { saveBlob } from "../readers/exports";

export const REPORT_TYPE_LABELS: Record<string, string> = {
  literature: "Doktrin Analizi",
  academic: "Derin Araştırma",
  analysis: "İçtihat Analizi",
  report: "İçtihat Analizi",
  infaz_hesaplama: "İnfaz Hesaplama",
  sure_hesaplama: "Süre Hesaplama",
};

type Kind = "pdf" | "udf";

// The one step that gives the file to the user: today the page's anchor
// download of a blob, which the desktop's download glue catches.
export function handOverDownload(blob: Blob, fileName: string): void {
  saveBlob(blob, fileName);
}

// Control and direction-changing characters never reach a file name.
const UNSAFE = /[\p{Cc}\p{Cs}\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/gu;
const FORBIDDEN = /[<>:"/\\|?*]/g;
const cut = (s: string, n: number) => Array.from(s).slice(0, n).join("");

export function reportFileName(reportType: string, query: string, kind: Kind, now = new Date()): string {
  const label = (Object.hasOwn(REPORT_TYPE_LABELS, reportType) ? REPORT_TYPE_LABELS[reportType] : "rapor").replace(/\s+/g, "_");
  const q = cut((query || "").replace(UNSAFE, "").replace(FORBIDDEN, "").replace(/\s+/g, "_"), 50) || "rapor";
  return `${label}_${q}_${now.toISOString().slice(0, 10)}.${kind}`;
}

export function caseFileName(daire: string | undefined, esas: string | undefined, kind: Kind): string {
  const d = cut((daire || "karar").replace(UNSAFE, "").replace(FORBIDDEN, "").replace(/\s+/g, "_"), 30);
  const e = cut((esas || "").replace(UNSAFE, "").replace(/\//g, "-").replace(FORBIDDEN, ""), 20);
  return `${d}_${e}.${kind}`;
}

const FAILURE: Record<Kind, [string, string]> = {
  pdf: ["PDF oluşturma hatası:", "PDF oluşturulurken bir hata oluştu."],
  udf: ["UDF oluşturma hatası:", "UDF dosyası oluşturulurken bir hata oluştu."],
};

// A failed export is shown to the user as a blocking alert (the host turns
// it into its native dialog).
async function exportFile(kind: Kind, path: string, body: Record<string, unknown>, fileName: string): Promise<boolean> {
  try {
    let auth: Record<string, string> = {};
    try {
      auth = await authHeaders();
    } catch {
      // Nobody signed in: the request goes without authorisation.
    }
    const res = await fetch(`${apiBaseUrl}/${kind}/${path}`, { method: "POST", headers: { ...auth, "Content-Type": "application/json" }, body: JSON.stringify(body) });
    if (!res.ok) throw new Error(`API hatası: ${res.status} — ${await res.text()}`);
    handOverDownload(await res.blob(), fileName);
    return true;
  } catch (e) {
    console.error(FAILURE[kind][0], e);
    window.alert(FAILURE[kind][1]);
    return false;
  }
}

export interface ReportExport {
  title: string;
  query: string;
  content: string;
  reportType: string;
  date?: string;
  lang?: string;
}

function reportBody(a: ReportExport, kind: Kind): Record<string, unknown> {
  const body: Record<string, unknown> = { title: a.title, query: a.query, content: a.content, reportType: a.reportType, date: a.date };
  if (kind === "pdf" && a.lang) body.lang = a.lang;
  return body;
}

export const downloadReportPdf = (a: ReportExport) => exportFile("pdf", "report", reportBody(a, "pdf"), reportFileName(a.reportType, a.query, "pdf"));
export const downloadReportUdf = (a: ReportExport) => exportFile("udf", "report", reportBody(a, "udf"), reportFileName(a.reportType, a.query, "udf"));

export interface CaseExport {
  daire?: string;
  esas_no?: string;
  karar_no?: string;
  tarih?: string;
  yil?: number;
  sonuc?: string;
  text?: string;
  dava_adi?: string;
  maddeler?: unknown;
  ihlal?: string;
  lang?: string;
  glossary?: unknown[];
}

function caseBody(a: CaseExport, kind: Kind): Record<string, unknown> {
  const body: Record<string, unknown> = {
    daire: a.daire,
    esas_no: a.esas_no,
    text: a.text,
    karar_no: a.karar_no,
    tarih: a.tarih,
    yil: a.yil,
    sonuc: a.sonuc,
    dava_adi: a.dava_adi,
    maddeler: a.maddeler,
    ihlal: a.ihlal,
  };
  if (kind === "pdf" && a.lang) body.lang = a.lang;
  if (kind === "pdf" && Array.isArray(a.glossary) && a.glossary.length > 0) body.glossary = a.glossary;
  return body;
}

export const downloadCasePdf = (a: CaseExport) => exportFile("pdf", "case", caseBody(a, "pdf"), caseFileName(a.daire, a.esas_no, "pdf"));
export const downloadCaseUdf = (a: CaseExport) => exportFile("udf", "case", caseBody(a, "udf"), caseFileName(a.daire, a.esas_no, "udf"));
