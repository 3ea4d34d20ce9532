// Everything heavy of the readers (markdown, raw HTML parsing, sanitising),
// loaded as one separate chunk through lazy.ts.
import "./readers.css";

export { ReportContent } from "./ReportContent";
export { FormattedCaseText } from "./FormattedCaseText";
export { CaseAnalysis } from "./CaseAnalysis";
export { CaseDetailPreview } from "./CaseDetailPreview";
export { DiagramRenderer } from "./DiagramRenderer";
