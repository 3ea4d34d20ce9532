// The draft made from a case file's petition: one per petition job, made
// once the drafts have loaded, and the editor opened on it.
import { useEffect, useRef } from "react";

import { useAppRouter } from "../../services/router";
import { useDrafts } from "./drafts";
import { petitionDraftTitle, text } from "./model";

type Rec = Record<string, unknown>;

export function usePetitionDraft(id: string, rec: Rec | null, job: string | null, html: () => string) {
  const { drafts, silinenler, loading, createDraft } = useDrafts();
  const router = useAppRouter();
  const tried = useRef(new Set<string>());
  const jobId = text(rec?.petitionJobId);
  const all = [...drafts, ...silinenler];
  const mine = all.filter((d) => d.petitionDocId === id);
  const forJob = jobId ? all.find((d) => d.petitionJobId === jobId) : undefined;

  useEffect(() => {
    if (loading || !rec || !text(rec.petitionText) || !jobId || forJob || tried.current.has(jobId)) return;
    tried.current.add(jobId);
    createDraft({
      title: petitionDraftTitle(rec, mine.length),
      content: html(),
      template: "blank",
      projectId: typeof rec.projectId === "string" ? rec.projectId : null,
      petitionDocId: id,
      petitionJobId: jobId,
      seedInteractionId: text(rec.petitionInteractionId) || undefined,
    }).catch(() => tried.current.delete(jobId));
  });

  return () => {
    const draft = forJob ?? mine[0];
    if (draft) return router.push(`/dashboard/editor/${encodeURIComponent(draft.id)}`);
    if (job) return router.push(`/dashboard/editor?petitionJobId=${encodeURIComponent(job)}&dava=${encodeURIComponent(id)}`);
    try {
      sessionStorage.setItem("petition_draft_content", html());
      if (text(rec?.petitionInteractionId)) sessionStorage.setItem("petition_interaction_id", text(rec?.petitionInteractionId));
    } catch {
      // The editor opens empty then.
    }
    router.push(`/dashboard/editor?dava=${encodeURIComponent(id)}`);
  };
}
