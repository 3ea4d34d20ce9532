// Live lists of the signed-in user's records: document analyses (newest
// first, with their edits) and the conversations the service recorded.
// Each snapshot replaces the whole list; a query error keeps the last list;
// the listener ends when the user changes or the component goes away.
import { useEffect, useMemo, useState } from "react";

import { cloud, type QuerySpec } from "../../cloud";
import { useAuth } from "../auth/AuthProvider";
import { conversationTitleText, plainMessageText } from "../chat";
import { timeMillis } from "../jobs/jobState";
import * as ops from "./documentAnalyses";

type Rec = Record<string, unknown>;

export function useLiveList<T>(uid: string | null, queryOf: (uid: string) => QuerySpec | null, map: (id: string, data: Rec) => T): { items: T[]; loading: boolean } {
  const [items, setItems] = useState<T[]>([]);
  const [loading, setLoading] = useState(uid !== null);
  const query = uid ? queryOf(uid) : null;
  const key = query ? JSON.stringify(query) : null;
  useEffect(() => {
    setItems([]);
    if (!query) {
      setLoading(false);
      return;
    }
    setLoading(true);
    return cloud().docs.onQuery(
      query,
      (snap) => {
        setItems(snap.docs.map((d) => map(d.id, d.data ?? {})));
        setLoading(false);
      },
      () => setLoading(false),
    );
    // The query is compared by value (its JSON text); `map` is a
    // module-level function.
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  return { items, loading };
}

// A user id read from the account must stay one path segment.
const oneSegment = (id: string) => id !== "" && !id.includes("/") && id !== "." && id !== "..";

export type DocumentAnalysis = Rec & { id: string };

const analysisOf = (id: string, data: Rec): DocumentAnalysis => ({ ...data, id });

export function useDocumentAnalyses() {
  const uid = useAuth().user?.id ?? null;
  const { items, loading } = useLiveList(
    uid,
    (u) => (oneSegment(u) ? { collection: `users/${u}/document-analyses`, orderBy: [["createdAt", "desc"]] } : null),
    analysisOf,
  );
  const actions = useMemo(
    () => ({
      deleteAnalysis: (id: string) => ops.deleteAnalysis(uid, id),
      renameAnalysis: (id: string, title: string) => ops.renameAnalysis(uid, id, title),
      addTopic: (id: string, title: string, collection: string) => ops.addTopic(uid, id, title, collection),
      removeTopic: (id: string, index: number) => ops.removeTopic(uid, id, index),
      updateProjectId: (id: string, projectId: string | null) => ops.updateProjectId(uid, id, projectId),
      researchTopic: (id: string, index: number, engine?: string) => ops.researchTopic(uid, id, index, engine),
    }),
    [uid],
  );
  return { analyses: items, loading, ...actions };
}

export interface ConversationEntry {
  id: string;
  title: string;
  lastMessage: string;
  messageCount: number;
  createdAt: string;
  updatedAt: string;
  source?: string;
  engine?: string;
  model?: string;
}

function isoOf(value: unknown): string {
  const ms = timeMillis(value);
  return ms === null ? "" : new Date(ms).toISOString();
}

export function conversationEntry(id: string, data: Rec): ConversationEntry {
  const entry: ConversationEntry = {
    id,
    title: conversationTitleText(typeof data.title === "string" ? data.title : ""),
    lastMessage: plainMessageText(typeof data.lastMessage === "string" ? data.lastMessage : ""),
    messageCount: typeof data.messageCount === "number" ? data.messageCount : 0,
    createdAt: isoOf(data.createdAt),
    updatedAt: isoOf(data.updatedAt),
  };
  if (data.source !== undefined && data.source !== null) {
    entry.source = String(data.source);
    if (typeof data.engine === "string") entry.engine = data.engine;
    if (typeof data.model === "string") entry.model = data.model;
  }
  return entry;
}

export function useConversations(limit = 30) {
  const uid = useAuth().user?.id ?? null;
  const { items, loading } = useLiveList(
    uid,
    (u) => (oneSegment(u) ? { collection: `users/${u}/conversations`, orderBy: [["updatedAt", "desc"]], limit } : null),
    conversationEntry,
  );
  return { conversations: items, loading };
}
