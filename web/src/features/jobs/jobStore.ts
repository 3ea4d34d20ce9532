// Live research-job records (jobs/{id}), shared by every card and pane that
// follows the same job: one database listener per job however many views
// show it, ended when the last view lets go.
import { useEffect } from "react";
import { create } from "zustand";

import { cloud, hasCloud } from "../../cloud";
import { registerReset } from "../../stores/registry";
import type { JobDoc } from "./jobState";

interface JobsState {
  docs: Record<string, JobDoc>;
  // The error code of a job whose listener failed (cleared by its next record).
  errors: Record<string, string>;
}

export const useJobsStore = create<JobsState>()(() => ({ docs: {}, errors: {} }));

const follows = new Map<string, { count: number; stop: () => void }>();

// A job id comes from the service's replies and the model's tool results:
// it must stay one path segment.
export function isJobId(id: unknown): id is string {
  return typeof id === "string" && id !== "" && id !== "." && id !== ".." && !id.includes("/");
}

export function followJob(jobId: string): () => void {
  if (!isJobId(jobId) || !hasCloud()) return () => {};
  const held = follows.get(jobId);
  if (held) held.count++;
  else {
    const entry = { count: 1, stop: () => {} };
    follows.set(jobId, entry);
    entry.stop = cloud().docs.onDoc(
      `jobs/${jobId}`,
      (snap) => {
        if (follows.get(jobId) !== entry) return;
        useJobsStore.setState((s) => {
          const docs = { ...s.docs };
          if (snap.exists && snap.data) docs[jobId] = snap.data;
          else delete docs[jobId];
          if (!(jobId in s.errors)) return { docs };
          const errors = { ...s.errors };
          delete errors[jobId];
          return { docs, errors };
        });
      },
      // A listener error leaves the cards in their last state; the research
      // screens read it from `errors`.
      (e) => {
        if (follows.get(jobId) !== entry) return;
        useJobsStore.setState((s) => ({ errors: { ...s.errors, [jobId]: e.code || "unknown" } }));
      },
    );
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const entry = follows.get(jobId);
    if (!entry || --entry.count > 0) return;
    follows.delete(jobId);
    entry.stop();
  };
}

export function useJobDoc(jobId: string | null | undefined): JobDoc | null {
  useEffect(() => (jobId ? followJob(jobId) : undefined), [jobId]);
  return useJobsStore((s) => (jobId ? (s.docs[jobId] ?? null) : null));
}

registerReset(() => {
  for (const entry of follows.values()) entry.stop();
  follows.clear();
  useJobsStore.setState({ docs: {}, errors: {} });
});
