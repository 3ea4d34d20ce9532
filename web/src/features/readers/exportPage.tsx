// A page with the analysis export menu wired to the fake service on the same
// origin, for exports.browser.test.ts. Not part of the application bundle.
import { createRoot } from "react-dom/client";

import { apiBaseUrl } from "../../config/settings";
import { ExportButtons } from "./ExportButtons";
import { downloadAnalysis, type ExportKind } from "./exports";

const local = (url: RequestInfo | URL, init?: RequestInit) => fetch(String(url).replace(apiBaseUrl, location.origin), init);
const args = { daire: "3. Ceza Dairesi", esas_no: "2019/5", data: { ozet: "Özet", karsi_oy: { var_mi: false, ozet: "yok" } } };
const run = (kind: ExportKind) => () => void downloadAnalysis(kind, args, local);

createRoot(document.getElementById("root")!).render(<ExportButtons onPdf={run("pdf")} onUdf={run("udf")} />);
