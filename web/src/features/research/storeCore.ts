// The part the three research stores share: starting a job, following it,
// applying its record, reopening a job by id, cancelling and resetting.
// Each store adds its own fields through a `ResearchKind`.
import type { StoreApi } from "zustand";

import { createSearchJob, type SearchJobOptions } from "../../api/client";
import { useToastStore } from "../../ui/toasts";
import { hasOutput, jobErrorText, markJobViewed, readJob, RUNNING_TEXT, startedAtMillis, watchResearchJob, type FollowedState, type FollowTarget, type ResearchStatus } from "./follow";
import { list, obj, str } from "./items";

type Rec = Record<string, unknown>;

export const PROGRESS_SEED: Rec = Object.freeze({ asama: "anlama", eserler: [], arama: 0, okunan_sayfa: 0, eser: 0 }) as Rec;
export const seedProgress = (): Rec => ({ ...PROGRESS_SEED, eserler: [] });

export interface CoreState extends FollowedState {
  collections: string[];
  selectedProjectId: string | null;
  status: ResearchStatus;
  expandedData: unknown;
  processingTime: number | null;
  _savedToFirestore: boolean;
  _searchStartedAt: number | null;
  _openingJobId: string | null;
  setQuery: (q: string) => void;
  setCollections: (c: string[]) => void;
  setSelectedProjectId: (id: string | null) => void;
  markSaved: () => void;
  cancelSearch: () => void;
  reset: () => void;
  loadFromJob: (jobId: string) => Promise<void>;
  openJob: (jobId: string) => Promise<void>;
}

export const coreInitial = {
  query: "",
  collections: ["ceza"],
  selectedProjectId: null,
  status: "idle" as ResearchStatus,
  currentStage: null,
  statusMessage: "",
  expandedData: null,
  processingTime: null,
  error: null,
  jobProgress: null,
  _savedToFirestore: false,
  _jobId: null,
  _unsubscribeJob: null,
  _searchStartedAt: null,
  _openingJobId: null,
};

export interface ResearchKind<S extends CoreState> {
  route: string;
  startText: string;
  createErrorTitle: string;
  initial: Partial<S>;
  // The result fields emptied when a job starts or is reopened.
  emptied: Partial<S>;
  fromRecord: (output: Rec, input: Rec, state: S) => Partial<S>;
  // Extra fields when a running job is reopened, and its toast title.
  reopenRunning: (doc: Rec, input: Rec) => Partial<S>;
  reopenTitle: (input: Rec) => string;
  // Whether the store already shows this job (reopening it does nothing).
  showsJob?: (state: S) => boolean;
}

export function collectionsOf(input: Rec): string[] {
  const cs = list(input.collections).filter((c): c is string => typeof c === "string" && c !== "");
  if (cs.length > 0) return cs;
  const c = str(input.collection);
  return c ? [c] : ["ceza"];
}

export function processingTimeOf(output: Rec): number | null {
  const t = output.processing_time;
  return typeof t === "number" && Number.isFinite(t) ? t : null;
}

type Api<S extends CoreState> = Pick<StoreApi<S>, "getState" | "setState">;

export function stopFollowing<S extends CoreState>(api: Api<S>): void {
  const stop = api.getState()._unsubscribeJob;
  if (stop) {
    stop();
    api.setState({ _unsubscribeJob: null } as Partial<S>);
  }
}

export function follow<S extends CoreState>(api: Api<S>, kind: ResearchKind<S>, jobId: string, title: string): void {
  const stop = watchResearchJob(jobId, api as unknown as FollowTarget, title, kind.route);
  api.setState({ _unsubscribeJob: stop } as Partial<S>);
}

export interface StartSpec<S> {
  query: string;
  collections: string[];
  mode: string;
  options: SearchJobOptions;
  progress: Rec | null;
  toastTitle: string;
  extra?: Partial<S>;
}

export async function startJob<S extends CoreState>(api: Api<S>, kind: ResearchKind<S>, spec: StartSpec<S>): Promise<void> {
  stopFollowing(api);
  api.setState({
    ...kind.emptied,
    ...spec.extra,
    query: spec.query,
    collections: spec.collections,
    status: "processing",
    currentStage: "processing",
    statusMessage: kind.startText,
    error: null,
    _savedToFirestore: false,
    _resultsSeen: false,
    _jobId: null,
    _openingJobId: null,
    _searchStartedAt: Date.now(),
    jobProgress: spec.progress,
  } as Partial<S>);
  try {
    const { job_id } = await createSearchJob(spec.query, spec.collections, spec.mode, spec.options);
    const s = api.getState();
    if (s.status !== "processing" || s._jobId || s._openingJobId) {
      void markJobViewed(job_id);
      return;
    }
    api.setState({ _jobId: job_id } as Partial<S>);
    follow(api, kind, job_id, spec.toastTitle);
  } catch (e) {
    const text = (e instanceof Error && e.message) || "Job oluşturulamadı";
    api.setState({ error: text, status: "error" } as Partial<S>);
    useToastStore.getState().addToast({ type: "error", title: kind.createErrorTitle, message: text });
  }
}

export function applyRecord<S extends CoreState>(api: Api<S>, kind: ResearchKind<S>, doc: Rec, jobId: string): void {
  if (!hasOutput(doc)) return;
  const input = obj(doc.input);
  const output = obj(doc.output);
  api.setState({
    query: str(input.query),
    collections: collectionsOf(input),
    status: "completed",
    currentStage: null,
    statusMessage: "",
    error: null,
    processingTime: processingTimeOf(output),
    ...kind.fromRecord(output, input, api.getState()),
    _savedToFirestore: true,
    _jobId: jobId,
    _unsubscribeJob: null,
    _searchStartedAt: null,
  } as Partial<S>);
}

export async function loadRecord<S extends CoreState>(api: Api<S>, kind: ResearchKind<S>, jobId: string): Promise<void> {
  const r = await readJob(jobId);
  if (r.kind === "doc") applyRecord(api, kind, r.doc, jobId);
  else console.error("Failed to load from job:", r.kind === "error" ? r.text : "missing");
}

export async function openResearchJob<S extends CoreState>(api: Api<S>, kind: ResearchKind<S>, jobId: string): Promise<void> {
  const s = api.getState();
  if (s._jobId === jobId && !s._openingJobId && (kind.showsJob ? kind.showsJob(s) : s.status === "completed" || s.status === "processing")) return;
  stopFollowing(api);
  api.setState({ ...kind.emptied, _savedToFirestore: true, status: "idle", error: null, _jobId: jobId, _openingJobId: jobId } as Partial<S>);
  const r = await readJob(jobId);
  if (api.getState()._openingJobId !== jobId) return;
  if (r.kind === "error") return void api.setState({ status: "error", error: r.text, _openingJobId: null } as Partial<S>);
  if (r.kind === "missing") return void api.setState({ status: "error", error: "Rapor bulunamadı.", _openingJobId: null } as Partial<S>);
  const doc = r.doc;
  const input = obj(doc.input);
  if (doc.status === "completed" && hasOutput(doc)) {
    applyRecord(api, kind, doc, jobId);
    api.setState({ _openingJobId: null, _resultsSeen: true } as unknown as Partial<S>);
  } else if (doc.status === "pending" || doc.status === "processing") {
    api.setState({
      status: "processing",
      currentStage: "processing",
      statusMessage: str(doc.statusMessage) || RUNNING_TEXT,
      query: str(input.query),
      collections: collectionsOf(input),
      _searchStartedAt: startedAtMillis(doc.createdAt),
      _savedToFirestore: true,
      _resultsSeen: false,
      _openingJobId: null,
      ...kind.reopenRunning(doc, input),
    } as Partial<S>);
    follow(api, kind, jobId, kind.reopenTitle(input));
    // Kept only while the store still shows this job.
    if (api.getState()._jobId !== jobId) stopFollowing(api);
  } else {
    const text = doc.status === "failed" ? jobErrorText(doc.error, "Bu araştırma tamamlanamadı.") : "Rapor henüz hazır değil.";
    api.setState({ status: "error", error: text, _openingJobId: null } as Partial<S>);
  }
}

// cancelSearch and reset: stop following, mark the job viewed (the service
// keeps running it), and go back to idle or to every initial value.
export function leaveJob<S extends CoreState>(api: Api<S>, kind: ResearchKind<S>, full: boolean): void {
  const jobId = api.getState()._jobId;
  stopFollowing(api);
  void markJobViewed(jobId);
  if (full) api.setState({ ...coreInitial, ...kind.initial } as Partial<S>);
  else api.setState({ status: "idle", currentStage: null, statusMessage: "", _jobId: null, _openingJobId: null, _searchStartedAt: null } as Partial<S>);
}
