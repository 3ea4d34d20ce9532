// The three research stores: case-law analysis, doctrine research and the
// decision list. Each follows at most one job; an account change resets
// them (and with them their listeners).
import { create, type StoreApi } from "zustand";

import { registerReset } from "../../stores/registry";
import { deepenSearchJob } from "./api";
import { follow, applyRecord, coreInitial, leaveJob, loadRecord, openResearchJob, seedProgress, startJob, stopFollowing, type CoreState, type ResearchKind } from "./storeCore";
import { list, obj, sortLookupItems, str, toDecisionItem, type DecisionItem } from "./items";

type Rec = Record<string, unknown>;
type Filters = Record<string, unknown> | undefined;

const strings = (v: unknown): string[] => list(v).filter((x): x is string => typeof x === "string");

function coreActions<S extends CoreState>(api: StoreApi<S>, kind: ResearchKind<S>) {
  return {
    setQuery: (query: string) => api.setState({ query } as Partial<S>),
    setCollections: (collections: string[]) => api.setState({ collections } as Partial<S>),
    setSelectedProjectId: (selectedProjectId: string | null) => api.setState({ selectedProjectId } as Partial<S>),
    markSaved: () => api.setState({ _savedToFirestore: true } as Partial<S>),
    cancelSearch: () => leaveJob(api, kind, false),
    reset: () => leaveJob(api, kind, true),
    applyJobDoc: (doc: Rec, jobId: string) => applyRecord(api, kind, doc, jobId),
    loadFromJob: (jobId: string) => loadRecord(api, kind, jobId),
    openJob: (jobId: string) => openResearchJob(api, kind, jobId),
  };
}

// --- case-law analysis -----------------------------------------------------

export interface AnalysisState extends CoreState {
  answer: string;
  sources: DecisionItem[];
  articles: Rec[];
  includeDoctrine: boolean;
  includeChronological: boolean;
  reportEngine: string;
  resultEngine: string | null;
  _resultsSeen: boolean;
  setIncludeDoctrine: (on: boolean) => void;
  setIncludeChronological: (on: boolean) => void;
  setReportEngine: (engine: string) => void;
  markResultsSeen: () => void;
  startSearch: (query: string, collections: string[], filters?: Filters, diversify?: boolean) => Promise<void>;
  deepen: () => Promise<void>;
  applyJobDoc: (doc: Rec, jobId: string) => void;
}

const analysisKind: ResearchKind<AnalysisState> = {
  route: "/dashboard/search/analysis",
  startText: "Araştırma başlatılıyor...",
  createErrorTitle: "Araştırma hatası",
  initial: { answer: "", sources: [], articles: [], includeDoctrine: false, includeChronological: false, reportEngine: "standart", resultEngine: null, _resultsSeen: false },
  emptied: { answer: "", sources: [], articles: [], expandedData: null, processingTime: null, jobProgress: null, resultEngine: null },
  fromRecord: (output, input) => ({
    answer: str(output.answer),
    sources: list(output.sources).map((r) => toDecisionItem(r)),
    articles: list(output.articles).map(obj),
    expandedData: output.expanded ?? null,
    includeDoctrine: input.mode === "academic",
    includeChronological: input.mode === "chronological",
    resultEngine: output.engine === "ileri" || input.engine === "ileri" ? "ileri" : "standart",
  }),
  reopenRunning: (doc, input) => {
    const mode = str(input.mode);
    const p = doc.progress && typeof doc.progress === "object" ? (doc.progress as Rec) : null;
    return {
      includeDoctrine: mode === "academic",
      includeChronological: mode === "chronological",
      jobProgress: p ?? (input.engine === "ileri" && mode !== "academic" && mode !== "chronological" ? seedProgress() : null),
    };
  },
  reopenTitle: (input) =>
    input.mode === "chronological" ? "Kronolojik Analiz tamamlandı" : input.mode === "academic" ? "Derin Araştırma tamamlandı" : input.engine === "ileri" ? "İleri İçtihat Analizi tamamlandı" : "İçtihat Analizi tamamlandı",
};

export const useAnalysisSearchStore = create<AnalysisState>()((set, get, api) => ({
  ...coreInitial,
  ...coreActions(api, analysisKind),
  answer: "",
  sources: [],
  articles: [],
  includeDoctrine: false,
  includeChronological: false,
  reportEngine: "standart",
  resultEngine: null,
  _resultsSeen: false,
  setIncludeDoctrine: (on) => set(on ? { includeDoctrine: true, includeChronological: false } : { includeDoctrine: false }),
  setIncludeChronological: (on) => set(on ? { includeChronological: true, includeDoctrine: false } : { includeChronological: false }),
  setReportEngine: (reportEngine) => set({ reportEngine }),
  markResultsSeen: () => set({ _resultsSeen: true }),
  startSearch: (query, collections, filters, diversify) => {
    const s = get();
    const projectId = s.selectedProjectId ?? undefined;
    if (s.includeChronological)
      return startJob(api, analysisKind, { query, collections, mode: "chronological", options: { projectId, diversify }, progress: null, toastTitle: "Kronolojik Analiz tamamlandı" });
    if (s.includeDoctrine)
      return startJob(api, analysisKind, { query, collections, mode: "academic", options: { filters, projectId, diversify }, progress: null, toastTitle: "Derin Araştırma tamamlandı" });
    const ileri = s.reportEngine === "ileri";
    return startJob(api, analysisKind, {
      query,
      collections,
      mode: "report",
      options: { filters, projectId, diversify, engine: s.reportEngine },
      progress: ileri ? seedProgress() : null,
      toastTitle: "İçtihat Analizi tamamlandı",
    });
  },
  deepen: async () => {
    const jobId = get()._jobId;
    if (!jobId) return;
    stopFollowing(api);
    set({ status: "processing", currentStage: "processing", statusMessage: "Rapor derinleştiriliyor...", answer: "", error: null, jobProgress: seedProgress(), _searchStartedAt: Date.now() });
    try {
      const { job_id } = await deepenSearchJob(jobId);
      const s = get();
      if (s._jobId !== jobId || s.status !== "processing") return;
      set({ _jobId: job_id });
      follow(api, analysisKind, job_id, "İleri İçtihat Analizi tamamlandı");
    } catch (e) {
      if (get()._jobId !== jobId) return;
      set({ error: (e instanceof Error && e.message) || "Derinleştirme başlatılamadı", status: "error" });
    }
  },
}));

// --- doctrine research -----------------------------------------------------

export interface ArticleState extends CoreState {
  answer: string;
  articles: Rec[];
  extractions: unknown[];
  _resultsSeen: boolean;
  markResultsSeen: () => void;
  startSearch: (query: string, collections: string[], articleMode?: "quick" | "detailed") => Promise<void>;
}

const articleKind: ResearchKind<ArticleState> = {
  route: "/dashboard/search/article",
  startText: "Araştırma başlatılıyor...",
  createErrorTitle: "Araştırma hatası",
  initial: { answer: "", articles: [], extractions: [], _resultsSeen: false },
  emptied: { answer: "", articles: [], extractions: [], expandedData: null, processingTime: null, jobProgress: null },
  fromRecord: (output) => ({
    answer: str(output.answer),
    articles: list(output.articles).map(obj),
    extractions: list(output.extractions),
    expandedData: output.expanded ?? null,
  }),
  reopenRunning: (doc) => ({ jobProgress: doc.progress && typeof doc.progress === "object" ? (doc.progress as Rec) : null }),
  reopenTitle: () => "Doktrin Analizi tamamlandı",
};

export const useArticleSearchStore = create<ArticleState>()((set, get, api) => ({
  ...coreInitial,
  ...coreActions(api, articleKind),
  answer: "",
  articles: [],
  extractions: [],
  _resultsSeen: false,
  markResultsSeen: () => set({ _resultsSeen: true }),
  startSearch: (query, collections, articleMode = "quick") =>
    startJob(api, articleKind, {
      query,
      collections,
      mode: "literature",
      options: { projectId: get().selectedProjectId ?? undefined, articleMode },
      progress: seedProgress(),
      toastTitle: "Doktrin Analizi tamamlandı",
    }),
}));

// --- decision list ---------------------------------------------------------

export interface ExpandedTerms {
  tck_maddeleri: string[];
  cmk_maddeleri: string[];
  ilgili_kavramlar: string[];
  alternatif_terimler: string[];
}

interface DecisionSnapshot {
  query: string;
  collections: string[];
  results: DecisionItem[];
  expandedData: unknown;
  totalFound: number;
  processingTime: number | null;
  _isLookup: boolean;
  _savedToFirestore: boolean;
}

export interface DecisionState extends CoreState {
  results: DecisionItem[];
  totalFound: number;
  _isLookup: boolean;
  _previousState: DecisionSnapshot | null;
  startSearch: (query: string, collections: string[], filters?: Filters, diversify?: boolean, includeSummaries?: boolean) => Promise<void>;
  setLookupResults: (query: string, collections: string[], items: unknown[]) => void;
  restorePrevious: () => void;
}

const decisionKind: ResearchKind<DecisionState> = {
  route: "/dashboard/search/decision",
  startText: "Arama başlatılıyor...",
  createErrorTitle: "Arama hatası",
  initial: { results: [], totalFound: 0, _isLookup: false, _previousState: null },
  emptied: { results: [], totalFound: 0, expandedData: null, processingTime: null, jobProgress: null, _isLookup: false, _previousState: null },
  fromRecord: (output) => {
    const results = list(output.results).map((r) => toDecisionItem(r));
    const e = obj(output.expanded);
    const expandedData: ExpandedTerms = {
      tck_maddeleri: strings(e.tck_maddeleri),
      cmk_maddeleri: strings(e.cmk_maddeleri),
      ilgili_kavramlar: strings(e.kavramlar),
      alternatif_terimler: strings(e.alternatif_terimler),
    };
    const total = output.total_found;
    return { results, expandedData, totalFound: typeof total === "number" && Number.isFinite(total) ? total : results.length, _isLookup: false };
  },
  reopenRunning: () => ({}),
  reopenTitle: () => "Karar Arama tamamlandı",
  showsJob: (s) => (s.status === "completed" && !s._isLookup) || s.status === "processing",
};

export const useDecisionSearchStore = create<DecisionState>()((set, get, api) => ({
  ...coreInitial,
  ...coreActions(api, decisionKind),
  results: [],
  totalFound: 0,
  _isLookup: false,
  _previousState: null,
  startSearch: (query, collections, filters, diversify, includeSummaries) => {
    set({ _isLookup: false, _previousState: null });
    return startJob(api, decisionKind, {
      query,
      collections,
      mode: "list",
      options: { topK: 50, filters, projectId: get().selectedProjectId ?? undefined, diversify, includeSummaries },
      progress: null,
      toastTitle: "Karar Arama tamamlandı",
    });
  },
  setLookupResults: (query, collections, items) => {
    const s = get();
    const previous: DecisionSnapshot | null =
      s.status === "completed" && s.results.length > 0
        ? { query: s.query, collections: s.collections, results: s.results, expandedData: s.expandedData, totalFound: s.totalFound, processingTime: s.processingTime, _isLookup: s._isLookup, _savedToFirestore: s._savedToFirestore }
        : s._previousState;
    const results = sortLookupItems(items.map((r) => toDecisionItem(r, true)));
    set({ query, collections, results, totalFound: results.length, status: "completed", currentStage: null, error: null, _isLookup: true, _savedToFirestore: true, _previousState: previous });
  },
  restorePrevious: () => {
    const p = get()._previousState;
    if (!p) return;
    set({ ...p, status: "completed", currentStage: null, error: null, _previousState: null });
  },
}));

// An account change stops following without touching the previous
// account's job records.
function resetOnAccountChange<S extends CoreState>(store: StoreApi<S>, kind: ResearchKind<S>): void {
  registerReset(() => {
    stopFollowing(store);
    store.setState({ ...coreInitial, ...kind.initial } as Partial<S>);
  });
}
resetOnAccountChange(useAnalysisSearchStore, analysisKind);
resetOnAccountChange(useArticleSearchStore, articleKind);
resetOnAccountChange(useDecisionSearchStore, decisionKind);
