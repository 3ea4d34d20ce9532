// Waiting for a service job with a limit: the page never cancels a job, it
// only stops waiting, and each screen tells the user what happened in its
// own words (time-out, failure, lost listener).
import { cloud } from "../../cloud";

export class WaitTimeout extends Error {
  constructor() {
    super("timeout");
    this.name = "WaitTimeout";
  }
}

export class JobFailed extends Error {
  constructor(message: string) {
    super(message);
    this.name = "JobFailed";
  }
}

export class ListenerLost extends Error {
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : String(cause));
    this.name = "ListenerLost";
  }
}

// The promise, or WaitTimeout after `ms`; the work itself goes on.
export function raceTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new WaitTimeout()), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function jobErrorMessage(error: unknown): string {
  if (error && typeof error === "object") return text((error as Record<string, unknown>).message);
  return text(error);
}

// Follows jobs/{id} until it completes (its record), fails (JobFailed with
// its message, possibly empty), the listener fails (ListenerLost) or `ms`
// pass (WaitTimeout; null waits as long as the job runs).
export function waitForJob(jobId: string, ms: number | null): Promise<Record<string, unknown>> {
  let stop: () => void = () => {};
  const work = new Promise<Record<string, unknown>>((resolve, reject) => {
    let done = false;
    const finish = (f: () => void) => {
      if (done) return;
      done = true;
      stop();
      f();
    };
    stop = cloud().docs.onDoc(
      `jobs/${jobId}`,
      (snap) => {
        const job = snap.data;
        if (!snap.exists || !job) return;
        if (job.status === "completed") finish(() => resolve(job));
        else if (job.status === "failed") finish(() => reject(new JobFailed(jobErrorMessage(job.error))));
      },
      (e) => finish(() => reject(new ListenerLost(e))),
    );
    if (done) stop();
  });
  return (ms === null ? work : raceTimeout(work, ms)).finally(() => stop());
}

export interface WaitTexts {
  timeout: string;
  failed: string;
  lost: string;
}

// The user's sentence for a wait that ended badly.
export function waitErrorText(e: unknown, texts: WaitTexts): string {
  if (e instanceof WaitTimeout) return texts.timeout;
  if (e instanceof ListenerLost) return texts.lost;
  if (e instanceof JobFailed) return e.message || texts.failed;
  return (e instanceof Error && e.message) || texts.failed;
}
