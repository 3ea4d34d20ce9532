// The document research: upload the documents, have the service analyse
// them into topics, and write the case-file record the case file screen
// then works on. When that record cannot be written the analysis stays
// here, and this store researches its topics and asks for the synthesis and
// the petition itself.
import { create } from "zustand";

import { createSearchJob } from "../../api/client";
import { cloud, serverTimestamp, type DocData } from "../../cloud";
import { registerReset } from "../../stores/registry";
import { useToastStore } from "../../ui/toasts";
import { generatePetition, researchOne } from "../casefile/actions";
import { analyzeDocumentJob, fetchEvrakQuota, synthesizeDocument } from "../casefile/documentApi";
import { MAX_BYTES, newRecordId, storageExtension, UPLOAD_TYPES } from "../casefile/files";
import { waitErrorText, waitForJob } from "../casefile/jobWait";
import { petitionMarkdownToHtml } from "../petition/markdown";
import { markJobViewed } from "../research/follow";

export interface Selected {
  file?: File;
  name: string;
  mime: string;
  pages: number;
  storagePath?: string;
}

type Rec = Record<string, unknown>;
const text = (v: unknown) => (typeof v === "string" ? v : "");

export interface TopicState {
  status: "idle" | "processing" | "completed" | "error";
  jobId?: string;
  answer?: string;
  sources?: Rec[];
  error?: string;
  engine?: "standart" | "ileri";
}

export type ResearchKind = "document-report" | "literature";
export type FullAnalysisMode = "report" | "literature" | "both";

const KINDS: Record<FullAnalysisMode, ResearchKind[]> = { report: ["document-report"], literature: ["literature"], both: ["document-report", "literature"] };
const stateKey = (kind: ResearchKind) => (kind === "literature" ? "literatureStates" : "topicStates");

export interface DocResearchState {
  overallStatus: "idle" | "analyzing" | "topics" | "error";
  analysis: Rec | null;
  userIntent: string;
  error: string | null;
  _firestoreDocId: string | null;
  yuklemeIlerlemesi: { done: number; total: number } | null;
  // The topic view's own work, used only while no case file could be written.
  topics: Rec[];
  topicStates: TopicState[];
  literatureStates: TopicState[];
  selectedTopics: boolean[];
  synthesisStatus: "idle" | "researching" | "synthesizing" | "completed" | "error";
  synthesisReport: string;
  synthesisError: string | null;
  fullAnalysisMode: FullAnalysisMode;
  reportEngine: "standart" | "ileri";
  analyzeFiles: (files: Selected[], userIntent: string, projectId: string | null) => Promise<void>;
  addCustomTopic: (title: string, collection: string) => void;
  removeTopic: (index: number) => void;
  toggleTopicSelection: (index: number) => void;
  setReportEngine: (engine: "standart" | "ileri") => void;
  startTopicResearch: (index: number, kind?: ResearchKind) => Promise<void>;
  startAllResearch: () => Promise<void>;
  startFullAnalysis: (mode: FullAnalysisMode) => Promise<void>;
  triggerSynthesis: () => Promise<void>;
  requestPetition: (go: (path: string) => void) => Promise<void>;
  reset: () => void;
}

const initial = {
  overallStatus: "idle" as const,
  analysis: null,
  userIntent: "",
  error: null,
  _firestoreDocId: null,
  yuklemeIlerlemesi: null,
  topics: [] as Rec[],
  topicStates: [] as TopicState[],
  literatureStates: [] as TopicState[],
  selectedTopics: [] as boolean[],
  synthesisStatus: "idle" as const,
  synthesisReport: "",
  synthesisError: null,
  fullAnalysisMode: "report" as FullAnalysisMode,
  reportEngine: "standart" as const,
};

const idle = (): TopicState => ({ status: "idle" });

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

// The topics a full analysis waits for (those selected when it started) and
// the kinds of research it runs on them; a topic selected or added later
// does not hold the synthesis back.
let fullRun: { run: number; topics: Rec[]; kinds: ResearchKind[] } | null = null;

// How often each topic's research of each kind was started: only the
// latest start may set its state.
const attempts = new WeakMap<Rec, Partial<Record<ResearchKind, number>>>();

const settled = (t: TopicState | undefined) => t?.status !== "idle" && t?.status !== "processing";

export const useDocumentAnalysisStore = create<DocResearchState>((set, get) => ({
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
    const topics = topicsOfOutput(output);
    const core = topics.some((t) => t.oncelik === "cekirdek");
    set({
      analysis: output,
      overallStatus: "topics",
      topics,
      topicStates: topics.map(idle),
      literatureStates: topics.map(idle),
      selectedTopics: topics.map((t, i) => (core ? t.oncelik === "cekirdek" : i < 3)),
    });
    try {
      const id = await writeRecord(uid, recordId, output, intent, projectId, files, uploaded);
      if (current()) set({ _firestoreDocId: id });
    } catch (e) {
      useToastStore.getState().addToast({ type: "error", title: "Belge kaydı oluşturulamadı", message: e instanceof Error ? e.message : String(e) });
    }
  },
  addCustomTopic: (title, collection) => {
    const t = title.trim();
    if (!t) return;
    set((s) => ({
      topics: [...s.topics, { baslik: t, arama_sorgusu: t, aciklama: "Kullanıcı tarafından eklenen konu", koleksiyon: collection, oncelik: "cekirdek" }],
      topicStates: [...s.topicStates, idle()],
      literatureStates: [...s.literatureStates, idle()],
      selectedTopics: [...s.selectedTopics, true],
    }));
  },
  removeTopic: (index) => {
    const drop = <T,>(l: T[]) => l.filter((_, i) => i !== index);
    set((s) => ({ topics: drop(s.topics), topicStates: drop(s.topicStates), literatureStates: drop(s.literatureStates), selectedTopics: drop(s.selectedTopics) }));
    // The full analysis may have waited only for this one.
    checkFullAnalysis();
  },
  toggleTopicSelection: (index) => set((s) => ({ selectedTopics: s.selectedTopics.map((v, i) => (i === index ? !v : v)) })),
  setReportEngine: (engine) => set({ reportEngine: engine }),
  startTopicResearch: async (index, kind = "document-report") => {
    const mine = run;
    const key = stateKey(kind);
    const topic = get().topics[index];
    if (!topic) return;
    // States follow the topic itself: a topic removed meanwhile takes its
    // result with it, and one that ends after "Yeni Analiz" or after the
    // topic was started again changes nothing.
    const attempt = (attempts.get(topic)?.[kind] ?? 0) + 1;
    attempts.set(topic, { ...attempts.get(topic), [kind]: attempt });
    const put = (state: TopicState) => {
      if (mine !== run || attempts.get(topic)?.[kind] !== attempt) return;
      const at = get().topics.indexOf(topic);
      if (at >= 0) set((s) => ({ [key]: s[key].map((v, i) => (i === at ? state : v)) }) as Partial<DocResearchState>);
    };
    put({ status: "processing" });
    const s = get();
    const a = s.analysis ?? {};
    const context = [
      s.userIntent && `Kullanıcının amacı: ${s.userIntent}`,
      text(a.belge_ozeti) && `Belge özeti: ${text(a.belge_ozeti)}`,
      text(a.izahat) && `Hukuki değerlendirme: ${text(a.izahat)}`,
      text(topic.aciklama) && `Bu konu: ${text(topic.aciklama)}`,
    ]
      .filter(Boolean)
      .join("\n");
    const engine = kind === "literature" ? undefined : s.reportEngine;
    // A record the service named gets the topic's report written into it.
    const recordId = kind === "document-report" ? recordIdOf(s) : null;
    const record = recordId ? { docId: recordId, topicIndex: index } : {};
    const research = async () => {
      let jobId: string;
      try {
        jobId = (await createSearchJob(text(topic.arama_sorgusu) || text(topic.baslik), [text(topic.koleksiyon) || "ceza"], kind, { context, engine, ...record })).job_id;
      } catch (e) {
        useToastStore.getState().addToast({ type: "error", title: "Araştırma hatası", message: e instanceof Error ? e.message : String(e) });
        throw e;
      }
      // Started for an analysis no longer shown: the service keeps it, the
      // page lets it go.
      if (mine !== run) return void markJobViewed(jobId);
      put({ status: "processing", jobId });
      try {
        const job = await waitForJob(jobId, null);
        const out = (job.output && typeof job.output === "object" ? job.output : {}) as Rec;
        put({ status: "completed", jobId, answer: text(out.answer), sources: Array.isArray(out.sources) ? (out.sources as Rec[]) : [], engine: engine === "ileri" ? "ileri" : "standart" });
      } catch (e) {
        throw new Error(waitErrorText(e, { timeout: "", failed: "Araştırma başarısız oldu", lost: "Bağlantı hatası" }));
      }
    };
    try {
      await researchOne(research, index);
    } catch (e) {
      put({ status: "error", error: (e instanceof Error && e.message) || "Araştırma başarısız oldu" });
    }
    if (mine === run) checkFullAnalysis();
  },
  startAllResearch: async () => {
    const s = get();
    await Promise.all(s.topics.map((_, i) => (s.topicStates[i]?.status === "idle" || s.topicStates[i]?.status === "error" ? get().startTopicResearch(i) : undefined)));
  },
  startFullAnalysis: async (mode) => {
    const s = get();
    if (s.synthesisStatus === "researching" || s.synthesisStatus === "synthesizing") return;
    const topics = s.topics.filter((_, i) => s.selectedTopics[i]);
    if (topics.length === 0) return;
    const kinds = KINDS[mode];
    fullRun = { run, topics, kinds };
    set({ synthesisStatus: "researching", synthesisError: null, fullAnalysisMode: mode });
    const started: Promise<void>[] = [];
    for (const topic of topics)
      for (const kind of kinds) {
        const now = get();
        const index = now.topics.indexOf(topic);
        const status = now[stateKey(kind)][index]?.status;
        if (index >= 0 && status !== "completed" && status !== "processing") started.push(now.startTopicResearch(index, kind));
      }
    checkFullAnalysis();
    await Promise.all(started);
  },
  triggerSynthesis: async () => {
    const s = get();
    if (s.synthesisStatus === "synthesizing") return;
    const fail = (message: string) => void useToastStore.getState().addToast({ type: "error", title: "Sentez yapılamadı", message });
    if (!recordIdOf(s)) return fail("Belge kaydı bulunamadı.");
    if (!s.topicStates.some((t) => t.status === "completed") && !s.literatureStates.some((t) => t.status === "completed")) return fail("En az bir konunun araştırması tamamlanmış olmalı.");
    await synthesise();
  },
  requestPetition: async (go) => {
    const s = get();
    const toasts = useToastStore.getState();
    const id = recordIdOf(s);
    if (s.synthesisStatus !== "completed" || !id) {
      toasts.addToast({ type: "info", title: "Önce sentez raporu gerekli", message: "Dilekçe, halüsinasyon olmaması için gerçek kararlara dayanır. En az bir konuyu araştırıp sentez raporunu oluşturun; ardından bu buton aktifleşir." });
      return;
    }
    toasts.addToast({ type: "info", title: "Dilekçe arka planda hazırlanıyor", message: "1-2 dakika sürebilir. Hazır olunca bildirim alacaksın." });
    try {
      const job = await generatePetition(id);
      const out = (job.output && typeof job.output === "object" ? job.output : {}) as Rec;
      try {
        sessionStorage.setItem("petition_draft_content", petitionMarkdownToHtml(text(out.petition_text)));
        const interaction = text(out.interaction_id) || text(job.interactionId);
        if (interaction) sessionStorage.setItem("petition_interaction_id", interaction);
      } catch {
        // The editor opens empty then.
      }
      go("/dashboard/editor");
    } catch (e) {
      toasts.addToast({ type: "error", title: "Dilekçe oluşturulamadı", message: (e instanceof Error && e.message) || "Tekrar deneyebilirsin." });
    }
  },
  reset: () => {
    const s = get();
    for (const t of [...s.topicStates, ...s.literatureStates]) if (t.jobId) void markJobViewed(t.jobId);
    run++;
    fullRun = null;
    set({ ...initial });
  },
}));

const { getState: get, setState: set } = useDocumentAnalysisStore;

// A full analysis synthesises once every topic it covers has finished, or
// failed, each kind of research it asked for.
function checkFullAnalysis() {
  const s = get();
  if (s.synthesisStatus !== "researching" || !fullRun || fullRun.run !== run) return;
  const { topics, kinds } = fullRun;
  const waiting = topics.some((topic) => {
    const index = s.topics.indexOf(topic);
    return index >= 0 && kinds.some((kind) => !settled(s[stateKey(kind)][index]));
  });
  if (!waiting) void synthesise();
}

async function synthesise(): Promise<void> {
  const mine = run;
  const fail = (message: string) => {
    if (mine !== run) return;
    set({ synthesisStatus: "error", synthesisError: message });
    useToastStore.getState().addToast({ type: "error", title: "Sentez raporu hatası", message });
  };
  const id = recordIdOf(get());
  if (!id) return fail("Belge kaydı bulunamadı");
  set({ synthesisStatus: "synthesizing", synthesisError: null });
  try {
    const { report } = await synthesizeDocument(id);
    // An empty answer is no report: it is not shown as one.
    if (!report.trim()) throw new Error("Sentez oluşturulamadı.");
    if (mine === run) set({ synthesisStatus: "completed", synthesisReport: report });
  } catch (e) {
    fail((e instanceof Error && e.message) || "Sentez oluşturulamadı.");
  }
}

// The record the service itself created, when the analysis named one.
function recordIdOf(s: DocResearchState): string | null {
  const id = s._firestoreDocId ?? text(s.analysis?.docId);
  return id && !id.includes("/") ? id : null;
}

registerReset(() => useDocumentAnalysisStore.getState().reset());
