// The signed-in user's saved research records (users/{uid}/searches): one
// live record, live lists by mode, and add / update / delete.
import { useEffect, useMemo, useState } from "react";

import { cloud, serverTimestamp, type DocData } from "../../cloud";
import { useAuth } from "../auth/AuthProvider";
import { isJobId } from "../jobs/jobStore";
import { useLiveList } from "../lists/hooks";

export const NOT_AUTHENTICATED = "User not authenticated";

export type SearchMode = "decision-search" | "decision-analysis" | "article-research" | "infaz-hesaplama" | "comparative-analysis";
export type SearchRecord = DocData & { id: string };

// User and record ids must stay one path segment (the same rule as job ids).
function searchesPath(uid: string | null | undefined): string {
  if (!uid || !isJobId(uid)) throw new Error(NOT_AUTHENTICATED);
  return `users/${uid}/searches`;
}

function recordPath(uid: string | null | undefined, id: string): string {
  if (!isJobId(id)) throw new Error("Kayıt bulunamadı");
  return `${searchesPath(uid)}/${id}`;
}

export function searchActions(uid: string | null | undefined) {
  return {
    saveSearch: (fields: DocData & { projectId?: string | null }): Promise<string> =>
      Promise.resolve().then(() => cloud().docs.add(searchesPath(uid), { ...fields, projectId: fields.projectId ?? null, createdAt: serverTimestamp() })),
    updateSearch: (id: string, changes: DocData): Promise<void> => Promise.resolve().then(() => cloud().docs.update(recordPath(uid, id), changes)),
    deleteSearch: (id: string): Promise<void> => Promise.resolve().then(() => cloud().docs.delete(recordPath(uid, id))),
  };
}

export function useSearchActions() {
  const uid = useAuth().user?.id ?? null;
  return useMemo(() => searchActions(uid), [uid]);
}

export function useSearchDoc(id: string | null | undefined): SearchRecord | null {
  const uid = useAuth().user?.id ?? null;
  const [record, setRecord] = useState<SearchRecord | null>(null);
  useEffect(() => {
    setRecord(null);
    if (!uid || !id || !isJobId(uid) || !isJobId(id)) return;
    return cloud().docs.onDoc(
      `users/${uid}/searches/${id}`,
      (snap) => setRecord(snap.exists && snap.data ? { ...snap.data, id } : null),
      (e) => console.error("[useSearchDoc] listener error:", e),
    );
  }, [uid, id]);
  return record;
}

const recordOf = (id: string, data: DocData): SearchRecord => ({ ...data, id });

export function useSearchHistory(mode?: SearchMode) {
  const uid = useAuth().user?.id ?? null;
  const { items, loading } = useLiveList(
    uid,
    (u) =>
      isJobId(u)
        ? { collection: `users/${u}/searches`, ...(mode ? { where: [["mode", "==", mode]] as [string, "==", string][] } : {}), orderBy: [["createdAt", "desc"]] }
        : null,
    recordOf,
  );
  const actions = useMemo(() => searchActions(uid), [uid]);
  return { searches: items, loading, ...actions };
}

export const useDecisionSearchHistory = () => useSearchHistory("decision-search");
export const useAnalysisSearchHistory = () => useSearchHistory("decision-analysis");
export const useArticleSearchHistory = () => useSearchHistory("article-research");
export const useInfazSearchHistory = () => useSearchHistory("infaz-hesaplama");
export const useComparativeSearchHistory = () => useSearchHistory("comparative-analysis");
