// The user's petition drafts (users/{uid}/drafts/{id}) and their versions.
// A save that names the revision it started from runs in a transaction: a
// draft changed elsewhere meanwhile is not overwritten, the save fails with
// the stored text so the user can compare.
import { useMemo } from "react";

import { cloud, deleteField, increment, serverTimestamp, type DocData } from "../../cloud";
import { timeMillis } from "../../services/time";
import { useAuth } from "../auth/AuthProvider";
import { NOT_AUTHENTICATED } from "../lists";
import { useLiveList } from "../lists/hooks";

export const PURGE_AFTER_MS = 30 * 24 * 60 * 60 * 1000;
export const CONFLICT_TEXT = "Taslak siz açtıktan sonra değişti; kaydetmeden önce karşılaştırın.";

export class TaslakCakismasi extends Error {
  constructor(
    readonly storedRevision: number,
    readonly storedContent: string,
  ) {
    super(CONFLICT_TEXT);
    this.name = "TaslakCakismasi";
  }
}

export interface Draft {
  id: string;
  title: string;
  content: string;
  template: string;
  projectId: string | null;
  revision: number;
  updatedAt: number;
  deletedAt: number | null;
  petitionDocId?: string;
  petitionJobId?: string;
}

export interface NewDraft {
  title: string;
  content: string;
  template?: string;
  projectId?: string | null;
  chatMessages?: unknown[];
  interactionId?: string;
  seedInteractionId?: string;
  petitionDocId?: string;
  petitionJobId?: string;
}

const oneSegment = (id: string) => id !== "" && !id.includes("/") && id !== "." && id !== "..";

function draftsOf(uid: string | null | undefined): string {
  if (!uid) throw new Error(NOT_AUTHENTICATED);
  if (!oneSegment(uid)) throw new Error(NOT_AUTHENTICATED);
  return `users/${uid}/drafts`;
}

function draftPath(uid: string | null | undefined, id: string): string {
  if (!oneSegment(id)) throw new Error("Taslak bulunamadı");
  return `${draftsOf(uid)}/${id}`;
}

const defined = (changes: DocData): DocData => Object.fromEntries(Object.entries(changes).filter(([, v]) => v !== undefined));

export async function createDraft(uid: string | null | undefined, d: NewDraft): Promise<string> {
  const data: DocData = defined({
    title: d.title,
    content: d.content,
    template: d.template ?? "blank",
    projectId: d.projectId ?? null,
    revision: 0,
    createdAt: serverTimestamp(),
    updatedAt: serverTimestamp(),
    chatMessages: d.chatMessages,
    interactionId: d.interactionId,
    seedInteractionId: d.seedInteractionId,
    petitionDocId: d.petitionDocId,
    petitionJobId: d.petitionJobId,
  });
  return cloud().docs.add(draftsOf(uid), data);
}

// Without an expected revision the save counts up blindly and answers
// null; with one it answers the new revision or fails on a conflict.
export async function updateDraft(uid: string | null | undefined, id: string, changes: DocData, expected?: { beklenenRevision: number }): Promise<number | null> {
  const path = draftPath(uid, id);
  const fields = defined(changes);
  delete fields.revision;
  if (!expected) {
    await cloud().docs.update(path, { ...fields, revision: increment(1), updatedAt: serverTimestamp() });
    return null;
  }
  return cloud().docs.runTransaction(async (tx) => {
    const snap = await tx.get(path);
    if (!snap.exists) throw new Error("Taslak bulunamadı");
    const stored = typeof snap.data?.revision === "number" ? snap.data.revision : 0;
    if (stored !== expected.beklenenRevision) throw new TaslakCakismasi(stored, typeof snap.data?.content === "string" ? snap.data.content : "");
    tx.update(path, { ...fields, revision: stored + 1, updatedAt: serverTimestamp() });
    return stored + 1;
  });
}

export async function deleteDraft(uid: string | null | undefined, id: string, now = Date.now()): Promise<void> {
  await cloud().docs.update(draftPath(uid, id), { deletedAt: serverTimestamp(), purgeAt: now + PURGE_AFTER_MS, updatedAt: serverTimestamp() });
}

export async function geriAl(uid: string | null | undefined, id: string): Promise<void> {
  await cloud().docs.update(draftPath(uid, id), { deletedAt: deleteField(), purgeAt: deleteField(), updatedAt: serverTimestamp() });
}

export async function kaliciSil(uid: string | null | undefined, id: string): Promise<void> {
  const path = draftPath(uid, id);
  try {
    const versions = await cloud().docs.query({ collection: `${path}/versions` });
    for (const v of versions.docs) await cloud().docs.delete(v.path);
  } catch (e) {
    console.error("Sürümler silinemedi:", e);
  }
  await cloud().docs.delete(path);
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function draftOf(id: string, data: DocData): Draft {
  const d: Draft = {
    id,
    title: text(data.title),
    content: text(data.content),
    template: text(data.template) || "blank",
    projectId: typeof data.projectId === "string" ? data.projectId : null,
    revision: typeof data.revision === "number" ? data.revision : 0,
    updatedAt: timeMillis(data.updatedAt) ?? 0,
    deletedAt: data.deletedAt ? (timeMillis(data.deletedAt) ?? 0) : null,
  };
  if (typeof data.petitionDocId === "string") d.petitionDocId = data.petitionDocId;
  if (typeof data.petitionJobId === "string") d.petitionJobId = data.petitionJobId;
  return d;
}

export function useDrafts() {
  const uid = useAuth().user?.id ?? null;
  const { items, loading } = useLiveList(uid, (u) => (oneSegment(u) ? { collection: `users/${u}/drafts` } : null), draftOf);
  return useMemo(() => {
    const sorted = [...items].sort((a, b) => b.updatedAt - a.updatedAt);
    return {
      loading,
      drafts: sorted.filter((d) => d.deletedAt === null),
      silinenler: sorted.filter((d) => d.deletedAt !== null),
      createDraft: (d: NewDraft) => createDraft(uid, d),
      updateDraft: (id: string, changes: DocData, ownerUid?: string, expected?: { beklenenRevision: number }) => updateDraft(ownerUid ?? uid, id, changes, expected),
      deleteDraft: (id: string) => deleteDraft(uid, id),
      geriAl: (id: string) => geriAl(uid, id),
      kaliciSil: (id: string) => kaliciSil(uid, id),
    };
  }, [items, loading, uid]);
}

// A decision's analysis merged into the case file's caseAnalyses, in a
// transaction so analyses saved at once from two places are both kept.
export async function saveCaseAnalysis(uid: string | null, id: string, key: string, analysis: unknown): Promise<void> {
  try {
    if (!uid || !oneSegment(uid) || !oneSegment(id)) throw new Error(NOT_AUTHENTICATED);
    const path = `users/${uid}/document-analyses/${id}`;
    await cloud().docs.runTransaction(async (tx) => {
      const snap = await tx.get(path);
      if (!snap.exists) throw new Error("Dosya bulunamadı");
      const stored = snap.data?.caseAnalyses;
      const all = stored && typeof stored === "object" && !Array.isArray(stored) ? { ...(stored as DocData) } : {};
      all[key] = analysis;
      tx.update(path, { caseAnalyses: all, updatedAt: serverTimestamp() });
    });
  } catch (e) {
    console.error("Karar analizi kaydedilemedi:", e);
  }
}
