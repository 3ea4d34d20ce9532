// "İlgili" / "İlgisiz": the user's relevance feedback on one decision for
// one query, kept under users/{uid}/feedbacks.
import { useMemo, useState } from "react";

import { cloud, serverTimestamp, type DocData } from "../../../cloud";
import { useAuth } from "../../auth/AuthProvider";
import { isJobId } from "../../jobs/jobStore";
import { useLiveList } from "../../lists/hooks";

export const NOT_AUTHENTICATED = "User not authenticated";
type Rating = "relevant" | "irrelevant";
export type FeedbackRecord = DocData & { id: string };

const defined = (o: Record<string, unknown>) => Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined));

function feedbacksPath(uid: string | null): string {
  if (!uid || !isJobId(uid)) throw new Error(NOT_AUTHENTICATED);
  return `users/${uid}/feedbacks`;
}

export function feedbackActions(uid: string | null) {
  return {
    addFeedback: (fields: Record<string, unknown>) =>
      Promise.resolve().then(() => {
        const context = fields.context && typeof fields.context === "object" ? defined(fields.context as Record<string, unknown>) : undefined;
        return cloud().docs.add(feedbacksPath(uid), defined({ ...fields, context, createdAt: serverTimestamp() }));
      }),
    removeFeedback: (id: string) =>
      Promise.resolve().then(() => {
        if (!isJobId(id)) throw new Error("Geri bildirim bulunamadı");
        return cloud().docs.delete(`${feedbacksPath(uid)}/${id}`);
      }),
  };
}

const recordOf = (id: string, data: DocData): FeedbackRecord => ({ ...data, id });

export function useCaseFeedbacks() {
  const uid = useAuth().user?.id ?? null;
  const { items, loading } = useLiveList(uid, (u) => (isJobId(u) ? { collection: `users/${u}/feedbacks`, orderBy: [["createdAt", "desc"]] } : null), recordOf);
  const actions = useMemo(() => feedbackActions(uid), [uid]);
  const getFeedback = (qdrantId: unknown, query: string) => items.find((f) => f.qdrantId === qdrantId && f.query === query) ?? null;
  return { feedbacks: items, loading, getFeedback, ...actions };
}

export interface CaseFeedbackProps {
  qdrantId: number | string;
  collection: string;
  query: string;
  position?: number;
  totalResults?: number;
  score?: number;
  searchType: string;
  esas_no?: string;
  karar_no?: string;
  daire?: string;
  tarih?: string;
}

export function CaseFeedback(p: CaseFeedbackProps) {
  const { getFeedback, addFeedback, removeFeedback } = useCaseFeedbacks();
  const [busy, setBusy] = useState(false);
  const existing = getFeedback(p.qdrantId, p.query);
  const rate = async (rating: Rating) => {
    setBusy(true);
    try {
      const context: Record<string, unknown> = { searchType: p.searchType, position: p.position, totalResults: p.totalResults, rerankScore: p.score, queryLength: p.query.length };
      if (existing) await removeFeedback(existing.id);
      if (existing?.rating === rating) return;
      if (existing) Object.assign(context, { esas_no: p.esas_no || undefined, karar_no: p.karar_no || undefined, daire: p.daire || undefined, tarih: p.tarih || undefined });
      await addFeedback({ qdrantId: p.qdrantId, collection: p.collection, query: p.query, rating, context });
    } catch (e) {
      console.error("Feedback error:", e);
    } finally {
      setBusy(false);
    }
  };
  const button = (rating: Rating, label: string, icon: [string, string]) => {
    const on = existing?.rating === rating;
    return (
      <button type="button" disabled={busy} aria-pressed={on} onClick={() => void rate(rating)} className={`inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs disabled:opacity-50 ${on ? "border-(--color-accent) text-(--color-accent)" : "border-(--color-border)"}`}>
        <span aria-hidden="true">{on ? icon[1] : icon[0]}</span>
        {label}
      </button>
    );
  };
  return (
    <span className="inline-flex gap-1" data-case-feedback>
      {button("relevant", "İlgili", ["△", "▲"])}
      {button("irrelevant", "İlgisiz", ["▽", "▼"])}
    </span>
  );
}
