// Live lists of the signed-in user's records: document analyses (newest
// first, with their edits) and the conversations the service recorded.
// Each snapshot replaces the whole list; a query error keeps the last list;
// the listener ends when the user changes or the component goes away.
import { useCallback, useMemo, useSyncExternalStore } from "react";

import { cloud, type QuerySpec } from "../../cloud";
import { useAuth } from "../auth/AuthProvider";
import { conversationTitleText, plainMessageText } from "../chat";
import { isoUtc } from "../../services/time";
import * as ops from "./documentAnalyses";

type Rec = Record<string, unknown>;

// One listener per query, however many components show its list (the
// sidebar and the chat's continue tiles read the same two lists): the first
// subscriber starts it, the last one to leave ends it.
interface Live {
  items: unknown[];
  loading: boolean;
  subscribers: Set<() => void>;
  stop: (() => void) | null;
}
const live = new Map<string, Live>();
const IDLE: Live = { items: [], loading: false, subscribers: new Set(), stop: null };

function subscribeLive(key: string, query: QuerySpec, map: (id: string, data: Rec) => unknown, notify: () => void): () => void {
  let entry = live.get(key);
  if (!entry) {
    const created: Live = { items: [], loading: true, subscribers: new Set(), stop: null };
    entry = created;
    live.set(key, created);
    const publish = (next: Partial<Live>) => {
      // Each change is a new object, so readers see it as one.
      const updated = { ...live.get(key)!, ...next };
      live.set(key, updated);
      for (const fn of updated.subscribers) fn();
    };
    created.stop = cloud().docs.onQuery(
      query,
      (snap) => publish({ items: snap.docs.map((d) => map(d.id, d.data ?? {})), loading: false }),
      () => publish({ loading: false }),
    );
  }
  entry.subscribers.add(notify);
  return () => {
    const now = live.get(key);
    if (!now) return;
    now.subscribers.delete(notify);
    if (now.subscribers.size === 0) {
      now.stop?.();
      live.delete(key);
    }
  };
}

export function useLiveList<T>(uid: string | null, queryOf: (uid: string) => QuerySpec | null, map: (id: string, data: Rec) => T): { items: T[]; loading: boolean } {
  const query = uid ? queryOf(uid) : null;
  const key = query ? JSON.stringify(query) : null;
  const subscribe = useCallback(
    (notify: () => void) => (key && query ? subscribeLive(key, query, map, notify) : () => undefined),
    // The query is compared by value (its JSON text); `map` is a
    // module-level function.
    [key], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const entry = useSyncExternalStore(subscribe, () => (key ? (live.get(key) ?? PENDING) : IDLE));
  return { items: entry.items as T[], loading: entry.loading };
}
const PENDING: Live = { items: [], loading: true, subscribers: new Set(), stop: null };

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

export function conversationEntry(id: string, data: Rec): ConversationEntry {
  const entry: ConversationEntry = {
    id,
    title: conversationTitleText(typeof data.title === "string" ? data.title : ""),
    lastMessage: plainMessageText(typeof data.lastMessage === "string" ? data.lastMessage : ""),
    messageCount: typeof data.messageCount === "number" ? data.messageCount : 0,
    createdAt: isoUtc(data.createdAt),
    updatedAt: isoUtc(data.updatedAt),
  };
  if (data.source !== undefined && data.source !== null) {
    entry.source = String(data.source);
    if (typeof data.engine === "string") entry.engine = data.engine;
    if (typeof data.model === "string") entry.model = data.model;
  }
  return entry;
}

// The sidebar's list and the chat's continue tiles read the same newest
// conversations, so they share one query.
export const RECENT_CONVERSATIONS = 60;

export function useConversations(limit = 30) {
  const uid = useAuth().user?.id ?? null;
  const { items, loading } = useLiveList(
    uid,
    (u) => (oneSegment(u) ? { collection: `users/${u}/conversations`, orderBy: [["updatedAt", "desc"]], limit } : null),
    conversationEntry,
  );
  return { conversations: items, loading };
}
