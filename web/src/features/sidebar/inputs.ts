// What the sidebar listens to: the account's newest conversation summaries
// and its document analyses (live queries), the local conversation list,
// and the hand-over map.
import { useEffect, useState } from "react";

import { cloud, hasCloud } from "../../cloud";
import {
  HANDOFF_EVENT,
  listLocalConversations,
  subscribeLocalConversations,
  readHandoffMap,
  type HandoffTarget,
  type LocalConversationRecord,
} from "../localEngines";
import { conversationTitleText, plainMessageText } from "../chat/messageText";
import { isoUtc, type ConversationSummary } from "./listModel";

// A stored id names one document; anything else cannot be one.
const oneSegment = (id: string) => id !== "" && !id.includes("/") && id !== "." && id !== "..";

export function summaryOf(id: string, d: Record<string, unknown>): ConversationSummary {
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  const summary: ConversationSummary = {
    id,
    title: conversationTitleText(text(d.title)),
    lastMessage: plainMessageText(text(d.lastMessage)),
    messageCount: typeof d.messageCount === "number" ? d.messageCount : 0,
    createdAt: isoUtc(d.createdAt),
    updatedAt: isoUtc(d.updatedAt),
  };
  if (typeof d.source === "string") Object.assign(summary, { source: d.source, engine: text(d.engine), model: text(d.model) });
  return summary;
}

export function useConversationSummaries(uid: string | null, limit: number): { conversations: ConversationSummary[]; loading: boolean } {
  const [state, setState] = useState({ conversations: [] as ConversationSummary[], loading: !!uid });
  useEffect(() => {
    if (!uid || !oneSegment(uid) || !hasCloud()) {
      setState({ conversations: [], loading: false });
      return;
    }
    setState({ conversations: [], loading: true });
    return cloud().docs.onQuery(
      { collection: `users/${uid}/conversations`, orderBy: [["updatedAt", "desc"]], limit },
      (snap) => setState({ conversations: snap.docs.map((d) => summaryOf(d.id, d.data ?? {})), loading: false }),
      (e) => {
        console.error("Sohbetler dinlenemedi:", e);
        setState({ conversations: [], loading: false });
      },
    );
  }, [uid, limit]);
  return state;
}

export function useDocumentAnalysisCount(uid: string | null): number {
  const [count, setCount] = useState(0);
  useEffect(() => {
    setCount(0);
    if (!uid || !oneSegment(uid) || !hasCloud()) return;
    return cloud().docs.onQuery(
      { collection: `users/${uid}/document-analyses` },
      (snap) => setCount(snap.docs.length),
      () => setCount(0),
    );
  }, [uid]);
  return count;
}

export function useLocalConversations(): LocalConversationRecord[] {
  const [list, setList] = useState(listLocalConversations);
  useEffect(() => {
    setList(listLocalConversations());
    return subscribeLocalConversations(() => setList(listLocalConversations()));
  }, []);
  return list;
}

export function useHandoffMap(): Map<string, HandoffTarget> {
  const [map, setMap] = useState(() => new Map(Object.entries(readHandoffMap(true))));
  useEffect(() => {
    const reread = () => setMap(new Map(Object.entries(readHandoffMap())));
    window.addEventListener(HANDOFF_EVENT, reread);
    return () => window.removeEventListener(HANDOFF_EVENT, reread);
  }, []);
  return map;
}
