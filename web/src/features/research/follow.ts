// Following one research job's record (jobs/{id}) for a research store: the
// one follower every research screen uses, built on the job cards' shared
// listener, so a card and a screen showing the same job share one database
// listener. The page never cancels a job on the service; it only stops
// following it.
import { cloud, CloudError } from "../../cloud";
import { followJob, isJobId, useJobsStore } from "../jobs/jobStore";
import { timeMillis } from "../jobs/jobState";
import { useToastStore } from "../../ui/toasts";
import { obj, queryQuote, str } from "./items";

type Rec = Record<string, unknown>;

export type ResearchStatus = "idle" | "processing" | "completed" | "error";

// What the follower reads and writes of a store.
export interface FollowedState {
  query: string;
  status: ResearchStatus;
  currentStage: string | null;
  statusMessage: string;
  error: string | null;
  jobProgress: Rec | null;
  _jobId: string | null;
  _unsubscribeJob: (() => void) | null;
  applyJobDoc: (doc: Rec, jobId: string) => void;
}

export interface FollowTarget {
  getState: () => FollowedState;
  setState: (partial: Partial<FollowedState>) => void;
}

export const RUNNING_TEXT = "Araştırma devam ediyor...";
export const JOB_FAILED_TEXT = "Araştırma başarısız oldu";
export const CONNECTION_LOST_TEXT = "Bağlantı hatası. Lütfen sayfayı yenileyin.";

// A job's error as text: a string, else its `message`, else the fallback.
export function jobErrorText(error: unknown, fallback: string): string {
  if (typeof error === "string" && error) return error;
  const m = obj(error).message;
  return typeof m === "string" && m ? m : fallback;
}

export function hasOutput(doc: Rec): boolean {
  return doc.output !== null && typeof doc.output === "object";
}

// The job's progress record when it is one, else the store's own while that
// already lists works, else null.
function progressOf(doc: Rec, current: Rec | null): Rec | null {
  const p = doc.progress;
  if (p && typeof p === "object" && !Array.isArray(p)) return p as Rec;
  return current && Array.isArray(current.eserler) ? current : null;
}

export function watchResearchJob(jobId: string, target: FollowTarget, toastTitle: string, toastLink: string): () => void {
  let stopped = false;
  const release = followJob(jobId);
  const stop = () => {
    if (stopped) return;
    stopped = true;
    unsubscribe();
    release();
  };
  const finish = () => {
    stop();
    if (target.getState()._unsubscribeJob === stop) target.setState({ _unsubscribeJob: null });
  };
  const onDoc = (doc: Rec) => {
    if (stopped) return;
    const status = doc.status;
    if (status === "pending" || status === "processing") {
      target.setState({
        currentStage: "processing",
        statusMessage: str(doc.statusMessage) || RUNNING_TEXT,
        jobProgress: progressOf(doc, target.getState().jobProgress),
      });
    } else if (status === "completed" && hasOutput(doc)) {
      finish();
      const s = target.getState();
      const query = s.query;
      if (s._jobId === jobId) s.applyJobDoc(doc, jobId);
      useToastStore.getState().addToast({ type: "success", title: toastTitle, message: `"${queryQuote(query)}" - Görüntüle`, link: toastLink });
    } else if (status === "failed") {
      finish();
      const text = jobErrorText(doc.error, JOB_FAILED_TEXT);
      target.setState({ error: text, status: "error" });
      useToastStore.getState().addToast({ type: "error", title: "Araştırma hatası", message: text });
    }
  };
  const unsubscribe = useJobsStore.subscribe((s, prev) => {
    if (s.errors[jobId] && s.errors[jobId] !== prev.errors[jobId]) {
      finish();
      target.setState({ error: CONNECTION_LOST_TEXT, status: "error" });
      return;
    }
    const doc = s.docs[jobId];
    if (doc && doc !== prev.docs[jobId]) onDoc(doc);
  });
  // Another view may already follow this job: its last record counts now.
  const held = useJobsStore.getState().docs[jobId];
  if (held) queueMicrotask(() => onDoc(held));
  return stop;
}

export async function markJobViewed(jobId: string | null | undefined): Promise<void> {
  if (!jobId || !isJobId(jobId)) return;
  try {
    await cloud().docs.update(`jobs/${jobId}`, { clientViewed: true });
  } catch (e) {
    console.error("Failed to mark job as viewed:", e);
  }
}

export function startedAtMillis(createdAt: unknown): number {
  return timeMillis(createdAt) ?? Date.now();
}

export type ReadResult = { kind: "missing" } | { kind: "doc"; doc: Rec } | { kind: "error"; text: string };

// One read of a job record for reopening it.
export async function readJob(jobId: string): Promise<ReadResult> {
  if (!isJobId(jobId)) return { kind: "missing" };
  try {
    const snap = await cloud().docs.get(`jobs/${jobId}`);
    return snap.exists && snap.data ? { kind: "doc", doc: snap.data } : { kind: "missing" };
  } catch (e) {
    const denied = e instanceof CloudError && e.code === "permission-denied";
    return { kind: "error", text: denied ? "Bu rapora erişim yetkiniz yok." : "Rapor açılamadı. Lütfen tekrar deneyin." };
  }
}
