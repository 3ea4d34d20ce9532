// What the readers need from other parts of the page, set once by the page
// when it starts. Defaults keep the readers usable on their own (tests,
// screens that never set them).
import type { CaseAnalysisResult } from "./analysis";
import { analyzeCaseWith, backendFetch, type AnalyzeMeta } from "./analysis";

export interface ReadersPorts {
  // Whether the backend marked a decision text as paragraphed.
  isParagraphedText: (text: string) => boolean;
  analyzeCase: (caseText: string, meta?: AnalyzeMeta) => Promise<CaseAnalysisResult>;
  // Tells the backend that an organisation project changed; ignores its own failures.
  reportProjectActivity: (projectId: string, kind: "case") => void | Promise<void>;
}

const defaults: ReadersPorts = {
  isParagraphedText: (text) => /\n[^\S\n]*\n/.test(text),
  analyzeCase: (caseText, meta) => analyzeCaseWith(backendFetch, caseText, meta),
  reportProjectActivity: () => undefined,
};

export const readersPorts: ReadersPorts = { ...defaults };

export function configureReaders(ports: Partial<ReadersPorts>): void {
  Object.assign(readersPorts, ports);
}

export function resetReadersPorts(): void {
  Object.assign(readersPorts, defaults);
}
