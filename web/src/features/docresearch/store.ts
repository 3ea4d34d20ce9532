// The document research: upload the documents, have the service analyse
// them into topics, and write the case-file record the case file screen
// then works on. Topic research and the synthesis live on the case file.
import { create } from "zustand";

import { cloud, serverTimestamp, type DocData } from "../../cloud";
import { registerReset } from "../../stores/registry";
import { useToastStore } from "../../ui/toasts";
import { analyzeDocumentJob, fetchEvrakQuota } from "../casefile/documentApi";
import { MAX_BYTES, newRecordId, storageExtension, UPLOAD_TYPES } from "../casefile/files";
import { waitForJob } from "../casefile/jobWait";

export interface Selected {
  file?: File;
  name: string;
  mime: string;
  pages: number;
  storagePath?: string;
}

type Rec = Record<string, unknown>;
const text = (v: unknown) => (typeof v === "string" ? v : "");

export interface DocResearchState {
  overallStatus: "idle" | "analyzing" | "topics" | "error";
  analysis: Rec | null;
  userIntent: string;
  error: string | null;
  _firestoreDocId: string | null;
  yuklemeIlerlemesi: { done: number; total: number } | null;
  analyzeFiles: (files: Selected[], userIntent: string, projectId: string | null) => Promise<void>;
  reset: () => void;
}

const initial = { overallStatus: "idle" as const, analysis: null, userIntent: "", error: null, _firestoreDocId: null, yuklemeIlerlemesi: null };

interface Uploaded {
  path: string;
  kept: boolean;
  ref?: string;
  file?: Selected;
}

async function uploadDocuments(uid: string, recordId: string, files: Selected[], projectId: string | null, progress: (done: number) => void): Promise<Uploaded[]> {
  const quota = await fetchEvrakQuota();
  let count = quota?.canUpload ? quota.remainingCount : 0;
  let bytes = quota?.canUpload ? quota.remainingBytes : 0;
  const out: Uploaded[] = [];
  let notKept = 0;
  for (let i = 0; i < files.length; i++) {
    progress(i);
    const f = files[i];
    if (!f.file) {
      out.push({ path: f.storagePath ?? "", kept: true });
      continue;
    }
    const size = f.file.size;
    const ext = storageExtension(f.mime);
    const keep = !!quota?.canUpload && !!UPLOAD_TYPES[f.mime] && size <= MAX_BYTES && count >= 1 && bytes >= size;
    const body = new Uint8Array(await f.file.arrayBuffer());
    if (keep) {
      const ref = newRecordId();
      const path = projectId ? `projects/${projectId}/documents/${uid}/${ref}.${ext}` : `documents/${uid}/${recordId}/${ref}.${ext}`;
      await cloud().storage.upload(path, body, f.mime);
      count -= 1;
      bytes -= size;
      out.push({ path, kept: true, ref, file: f });
    } else {
      const path = `documents/${uid}/${recordId}/file_${i}.${ext}`;
      await cloud().storage.upload(path, body, f.mime);
      if (quota?.canUpload) notKept++;
      out.push({ path, kept: false });
    }
  }
  progress(files.length);
  if (notKept > 0)
    useToastStore.getState().addToast({ type: "error", title: "Bazı belgeler saklanamadı", message: `Evrak alanınız dolduğu için ${notKept} belge dosyada kalıcı saklanmayacak (analiz normal şekilde yapılıyor).` });
  return out;
}

function topicsOfOutput(output: Rec): Rec[] {
  const list = Array.isArray(output.arastirma_konulari) ? output.arastirma_konulari : [];
  return list.map((t) => {
    const r = (t && typeof t === "object" ? t : {}) as Rec;
    return { baslik: text(r.baslik), arama_sorgusu: text(r.arama_sorgusu), aciklama: text(r.aciklama), koleksiyon: text(r.koleksiyon), oncelik: text(r.oncelik) || "destekleyici" };
  });
}

async function writeRecord(uid: string, recordId: string, output: Rec, intent: string, projectId: string | null, files: Selected[], uploaded: Uploaded[]): Promise<string> {
  const docs = cloud().docs;
  const collection = `users/${uid}/document-analyses`;
  let id = text(output.docId);
  if (!id || id.includes("/")) {
    id = recordId;
    const or = <T,>(v: unknown, fallback: T) => (v === undefined || v === null ? fallback : v);
    const record: DocData = {
      createdAt: serverTimestamp(),
      updatedAt: serverTimestamp(),
      projectId: projectId ?? null,
      userIntent: intent,
      belge_ozeti: or(output.belge_ozeti, ""),
      belge_ozetleri: or(output.belge_ozetleri, []),
      belgeler_arasi_degerlendirme: or(output.belgeler_arasi_degerlendirme, ""),
      belge_turu: or(output.belge_turu, "Belirsiz"),
      hukuk_dali: or(output.hukuk_dali, "Belirsiz"),
      dilekce_turu: or(output.dilekce_turu, null),
      taraflar: or(output.taraflar, {}),
      karar_bilgisi: or(output.karar_bilgisi, null),
      izahat: or(output.izahat, ""),
      tartisma_sorulari: or(output.tartisma_sorulari, []),
      mevzuat_referanslari: or(output.mevzuat_referanslari, []),
      madde_metinleri: or(output.madde_metinleri, []),
      fileCount: files.length,
      totalPages: or(output.total_pages, 0),
      topics: topicsOfOutput(output),
    };
    await docs.set(`${collection}/${id}`, record);
  }
  for (const u of uploaded) {
    if (!u.kept || !u.ref || !u.file?.file) continue;
    const refPath = projectId ? `projects/${projectId}/documents/${u.ref}` : `${collection}/${id}/documents/${u.ref}`;
    const ref: DocData = { name: u.file.name, mime: u.file.mime, size: u.file.file.size, pages: u.file.pages || 1, storagePath: u.path, ownerId: uid, uploadedAt: serverTimestamp() };
    if (projectId) Object.assign(ref, { siniflandirma: null, kaynak: { tip: "analiz" } });
    await docs.set(refPath, ref).catch(() => {});
  }
  const temporary = uploaded.filter((u) => !u.kept && !u.path.startsWith("projects/")).map((u) => u.path);
  await docs.update(`${collection}/${id}`, { fileUrls: uploaded.map((u) => u.path), geciciDosyalar: temporary, belgeSaklaniyor: temporary.length === 0 });
  return id;
}

// Each analysis is numbered, so one that ends after "Yeni Analiz" or a newer
// start changes nothing.
let run = 0;

export const useDocumentAnalysisStore = create<DocResearchState>((set) => ({
  ...initial,
  analyzeFiles: async (files, intent, projectId) => {
    const mine = ++run;
    const current = () => mine === run;
    set({ ...initial, overallStatus: "analyzing", userIntent: intent });
    const uid = cloud().auth.currentUser()?.uid;
    if (!uid) {
      set({ overallStatus: "error", error: "Oturum bulunamadı. Lütfen tekrar giriş yapın." });
      return;
    }
    let output: Rec;
    let uploaded: Uploaded[];
    const recordId = newRecordId();
    try {
      uploaded = await uploadDocuments(uid, recordId, files, projectId, (done) => current() && set({ yuklemeIlerlemesi: { done, total: files.length } }));
      if (!current()) return;
      set({ yuklemeIlerlemesi: null });
      const { job_id } = await analyzeDocumentJob(uploaded.map((u) => u.path), intent, projectId, recordId);
      // The analysis is followed as long as it runs: it goes on on the
      // service whatever the page does.
      const job = await waitForJob(job_id, null);
      output = (job.output && typeof job.output === "object" ? job.output : null) as Rec;
      if (!output) throw new Error("Belge analizi başarısız oldu");
    } catch (e) {
      if (!current()) return;
      const message = (e instanceof Error && e.message) || "Belge analizi başarısız oldu";
      set({ overallStatus: "error", error: message, yuklemeIlerlemesi: null });
      useToastStore.getState().addToast({ type: "error", title: "Belge analizi hatası", message });
      return;
    }
    if (!current()) return;
    set({ analysis: output, overallStatus: "topics" });
    try {
      const id = await writeRecord(uid, recordId, output, intent, projectId, files, uploaded);
      if (current()) set({ _firestoreDocId: id });
    } catch (e) {
      useToastStore.getState().addToast({ type: "error", title: "Belge kaydı oluşturulamadı", message: e instanceof Error ? e.message : String(e) });
    }
  },
  reset: () => {
    run++;
    set({ ...initial });
  },
}));

registerReset(() => useDocumentAnalysisStore.getState().reset());
