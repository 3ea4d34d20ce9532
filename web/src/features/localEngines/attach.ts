// A case file ("dosya araştırması") attached to a local conversation: the
// first message after attaching carries a compact block of the analysis,
// and for Claude the file's PDFs stored in the engine's work directory.
import { create } from "zustand";

import { cloud, hasCloud } from "../../cloud";
import { registerReset } from "../../stores/registry";

export { attachedFileDisplayText } from "./titles";

export const NEW_CONVERSATION = "__new__";
const MAX_PDF_BYTES = 26_214_400;
const MAX_PDFS = 10;

interface Attached {
  docId: string;
  title: string;
  sent: boolean;
}

interface LocalAttachState {
  byConv: Record<string, Attached>;
  attach(id: string, file: { docId: string; title: string }): void;
  detach(id: string): void;
  get(id: string): Attached | undefined;
  markSent(oldId: string, newId: string | null): void;
  reset(): void;
}

export const useLocalAttachStore = create<LocalAttachState>((set, get) => ({
  byConv: {},
  attach: (id, file) => set((s) => ({ byConv: { ...s.byConv, [id]: { docId: file.docId, title: file.title, sent: false } } })),
  detach: (id) =>
    set((s) => {
      const next = { ...s.byConv };
      delete next[id];
      return { byConv: next };
    }),
  get: (id) => get().byConv[id],
  markSent: (oldId, newId) =>
    set((s) => {
      const entry = s.byConv[oldId];
      if (!entry) return s;
      const next = { ...s.byConv };
      delete next[oldId];
      next[newId || oldId] = { ...entry, sent: true };
      return { byConv: next };
    }),
  reset: () => set({ byConv: {} }),
}));
registerReset(() => useLocalAttachStore.getState().reset());

const cut = (value: unknown, n: number): string => {
  const t = String(value ?? "").replace(/\s+/g, " ").trim();
  return t.length > n ? `${t.slice(0, n)}…` : t;
};
const present = (v: unknown): v is string | number => (typeof v === "string" && v.trim() !== "") || typeof v === "number";

export function caseFileBlock(doc: Record<string, unknown>, paths: string[] = []): string {
  const lines = ["[Bağlı dosya — kullanıcının velorin'daki dosya araştırması]"];
  const title = present(doc.title) ? doc.title : doc.userIntent;
  if (present(title)) lines.push(`Başlık / talep: ${cut(title, 200)}`);
  const kind = [doc.belge_turu, doc.hukuk_dali].filter(present).map(String);
  if (kind.length) lines.push(`Belge türü: ${kind.join(" · ")}`);
  const parties = (doc.taraflar ?? {}) as Record<string, unknown>;
  const partyText = [
    present(parties.davaci) ? `davacı/şikâyetçi ${parties.davaci}` : null,
    present(parties.davali) ? `davalı/sanık ${parties.davali}` : null,
  ].filter(Boolean);
  if (partyText.length) lines.push(`Taraflar: ${partyText.join("; ")}`);
  if (present(doc.belge_ozeti)) lines.push(`Belge özeti: ${cut(doc.belge_ozeti, 1500)}`);
  if (Array.isArray(doc.belge_ozetleri)) {
    for (const o of doc.belge_ozetleri.slice(0, 6) as Record<string, unknown>[]) {
      if (o && typeof o === "object") lines.push(`- ${cut(o.dosya_adi, 80)}: ${cut(o.ozet, 400)}`);
    }
  }
  const topics = Array.isArray(doc.topics) ? (doc.topics as Record<string, unknown>[]) : [];
  const named = topics.map((t, i) => (t && present(t.baslik) ? `${i + 1}) ${cut(t.baslik, 140)}` : null)).filter(Boolean);
  if (named.length) lines.push(`Araştırma konuları: ${named.join(" ")}`);
  if (present(doc.synthesisReport)) lines.push(`Sentez raporunun başı: ${cut(doc.synthesisReport, 2500)}`);
  if (paths.length) lines.push(`Dosyanın asıl belgeleri (tam yol): ${paths.join(", ")}. Ayrıntı gerekiyorsa Read ile oku (uzun belgede sayfa aralığı vererek).`);
  lines.push("[Dosyanın sonu]");
  return lines.join("\n");
}

export type FileWriter = (name: string, bytes: Uint8Array) => Promise<string>;

// The message with the attached case file's block, and a commit that marks
// the attachment sent under the conversation's (new) id. Without an unsent
// attachment, or when the analysis cannot be read, the message is unchanged.
export async function attachCaseFile(
  message: string,
  conversationId: string | null,
  writeFile?: FileWriter,
): Promise<{ message: string; commit: (newId: string) => void }> {
  const key = conversationId || NEW_CONVERSATION;
  const unchanged = { message, commit: () => {} };
  const entry = useLocalAttachStore.getState().get(key);
  if (!entry || entry.sent || !hasCloud()) return unchanged;
  const uid = cloud().auth.currentUser()?.uid;
  if (!uid || entry.docId.includes("/")) return unchanged;
  let doc: Record<string, unknown> | null = null;
  try {
    const snap = await cloud().docs.get(`users/${uid}/document-analyses/${entry.docId}`);
    doc = snap.exists ? (snap.data as Record<string, unknown>) : null;
  } catch {
    doc = null;
  }
  if (!doc) return unchanged;
  const paths: string[] = [];
  if (writeFile) {
    const urls = (Array.isArray(doc.fileUrls) ? doc.fileUrls : []).filter((u): u is string => typeof u === "string" && /\.pdf$/i.test(u.split("?")[0]));
    let n = 0;
    for (const url of urls.slice(0, MAX_PDFS)) {
      n++;
      try {
        const bytes = await cloud().storage.getBytes(url, MAX_PDF_BYTES);
        paths.push(await writeFile(`belge_${n}.pdf`, bytes));
      } catch (e) {
        console.warn("[zelt] dosya belgesi aktarılamadı:", e);
      }
    }
  }
  return {
    message: `${message}\n\n${caseFileBlock(doc, paths)}`,
    commit: (newId) => useLocalAttachStore.getState().markSent(key, newId),
  };
}
