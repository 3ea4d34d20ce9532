// The readers as lazily loaded components: screens import these, so the
// markdown and sanitiser code stays out of the main script until a report or
// decision is first shown. Light helpers (courtLabel, resolveJournalUrl,
// exports, favourites) are imported from their own modules directly.
import { lazy } from "react";

const chunk = () => import("./readersChunk");

export const preloadReaders = (): Promise<unknown> => chunk();
export const ReportContent = lazy(() => chunk().then((m) => ({ default: m.ReportContent })));
export const FormattedCaseText = lazy(() => chunk().then((m) => ({ default: m.FormattedCaseText })));
export const CaseAnalysis = lazy(() => chunk().then((m) => ({ default: m.CaseAnalysis })));
export const CaseDetailPreview = lazy(() => chunk().then((m) => ({ default: m.CaseDetailPreview })));
export const DiagramRenderer = lazy(() => chunk().then((m) => ({ default: m.DiagramRenderer })));
